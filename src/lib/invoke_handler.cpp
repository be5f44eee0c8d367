#include "lib/command.hpp"
#include "lib/commands.hpp"

#include "platform/tasks.hpp"

#include <array>
#include <string_view>

namespace corvellan::lib {
namespace {

using CommandBody = void (*)(Call, CommandEnvironment);

struct Command {
    std::string_view name;
    CommandBody body;
};

// The program's own commands. Names are matched exactly, byte for byte.
constexpr std::array commands{
    Command{"check_ffmpeg", &check_ffmpeg_command},
};

} // namespace

bool invoke_handler(Call& call, const CommandEnvironment& environment) {
    for (const auto& command : commands) {
        if (call.name != command.name) continue;
        platform::spawn_detached([body = command.body, moved = std::move(call), environment]() mutable {
            body(std::move(moved), std::move(environment));
        });
        return true;
    }
    return false;
}

std::string command_not_found(std::string_view name) {
    std::string text = "Command ";
    text += name;
    text += " not found";
    return text;
}

} // namespace corvellan::lib
