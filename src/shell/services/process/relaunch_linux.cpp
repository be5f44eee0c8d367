/*
 * Keeps, behind a mutex, a command to start when the process ends, and reads the command this
 * process was started with from /proc. `relaunch_at_exit` stores the command and registers
 * `relaunch_if_requested` with atexit the first time. That function takes the command out under
 * the lock, so whichever way it is reached, a stored command starts at most once.
 */
#include "shell/services/process/relaunch.hpp"

#include "platform/os/child_process.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

namespace corvellan::shell::process {
namespace {

std::mutex relaunch_mutex;
std::optional<LaunchCommand> pending_relaunch;

} // namespace

void relaunch_if_requested() {
    std::optional<LaunchCommand> command;
    {
        std::lock_guard lock(relaunch_mutex);
        // Emptying the slot under the lock means a later call, such as the exit handler after an
        // explicit call, finds nothing; the start itself runs outside the lock.
        command = std::exchange(pending_relaunch, std::nullopt);
    }
    if (!command) return;
    // Flushes every output stream so that what this process buffered is written before the new
    // program starts.
    std::fflush(nullptr);
    if (auto started = platform::start_child_process(command->executable, command->arguments, command->argv0);
        !started) {
        std::fprintf(stderr, "the program could not be started again: %s\n", started.error().describe().c_str());
        std::fflush(stderr);
    }
}

platform::Result<LaunchCommand> current_launch_command() {
    std::error_code error;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return platform::fail(platform::Error::from_system(error).add_context("cannot find the program's file"));

    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    if (!cmdline) return platform::fail("cannot read the program's arguments");
    std::string text;
    // The last, short read sets the fail state yet still holds bytes in gcount, hence the second
    // test.
    for (char chunk[4096]; cmdline.read(chunk, sizeof chunk) || cmdline.gcount() > 0;)
        text.append(chunk, static_cast<std::size_t>(cmdline.gcount()));
    // NUL-terminated arguments, argument zero first.
    std::vector<std::string> parts;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\0', start);
        // A last argument without a terminating NUL is kept whole.
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    LaunchCommand command{std::move(executable), {}, {}};
    // An empty cmdline leaves both argv0 and the arguments empty.
    if (!parts.empty()) {
        command.argv0 = std::move(parts.front());
        command.arguments.assign(std::make_move_iterator(parts.begin() + 1), std::make_move_iterator(parts.end()));
    }
    return command;
}

void relaunch_at_exit(LaunchCommand command) {
    static std::once_flag registered;
    {
        std::lock_guard lock(relaunch_mutex);
        pending_relaunch = std::move(command);
    }
    // The handler is registered once however often this is asked; later calls only replace the
    // stored command.
    std::call_once(registered, [] { std::atexit(relaunch_if_requested); });
}

} // namespace corvellan::shell::process
