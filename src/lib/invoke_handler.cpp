#include "lib/invoke_handler.hpp"

#include "lib/commands.hpp"

#include "platform/threads/tasks.hpp"

#include <array>
#include <string_view>

namespace corvellan::lib {
namespace {

using CommandBody = Answer (*)(Call&, const CommandEnvironment&);

struct Command {
    std::string_view name;
    CommandBody body;
};

// The program's own commands. Names are matched exactly, byte for byte.
constexpr std::array commands{
    Command{"check_ffmpeg", &check_ffmpeg_command},         Command{"install_ffmpeg", &install_ffmpeg_command},
    Command{"uninstall_ffmpeg", &uninstall_ffmpeg_command}, Command{"validate_api_key", &validate_api_key_command},
    Command{"process_video", &process_video_command},
};

} // namespace

bool invoke_handler(Call& call, const CommandEnvironment& environment) {
    for (const auto& command : commands) {
        if (call.name != command.name) continue;
        // Shared with the task, so that the call can still be answered when no task can be started.
        auto shared = std::make_shared<Call>(std::move(call));
        if (!environment.tasks) {
            shared->responder.respond(std::unexpected(std::string(platform::TaskSet::ending_text)));
            return true;
        }
        CommandEnvironment own{environment.state, environment.app, nullptr, {}, environment.settings};
        auto started =
            environment.tasks->spawn([body = command.body, shared, own = std::move(own)](std::stop_token stop) mutable {
                own.stop = std::move(stop);
                // The one answer of the call: the body's.
                shared->responder.respond(body(*shared, own));
            });
        if (!started) shared->responder.respond(std::unexpected(started.error().describe()));
        return true;
    }
    return false;
}

} // namespace corvellan::lib
