#include "platform/os/child_process.hpp"

#include "platform/os/file_descriptor.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <poll.h>
#include <spawn.h>
#include <string_view>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace corvellan::platform {
namespace {

class SpawnActions {
public:
    SpawnActions() { ok_ = ::posix_spawn_file_actions_init(&actions_) == 0; }
    ~SpawnActions() {
        if (ok_) ::posix_spawn_file_actions_destroy(&actions_);
    }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* get() { return ok_ ? &actions_ : nullptr; }

private:
    posix_spawn_file_actions_t actions_{};
    bool ok_ = false;
};

class SpawnAttributes {
public:
    SpawnAttributes() { ok_ = ::posix_spawnattr_init(&attributes_) == 0; }
    ~SpawnAttributes() {
        if (ok_) ::posix_spawnattr_destroy(&attributes_);
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    posix_spawnattr_t* get() { return ok_ ? &attributes_ : nullptr; }

private:
    posix_spawnattr_t attributes_{};
    bool ok_ = false;
};

// The child starts like one started from a shell: no blocked signals, SIGPIPE at its default
// (a network library may have us ignore it), and only the standard descriptors inherited (sockets
// of the HTTP client stay with us).
int prepare(SpawnActions& actions, SpawnAttributes& attributes) {
    if (actions.get() == nullptr || attributes.get() == nullptr) return ENOMEM;
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    if (const int rc = ::posix_spawn_file_actions_addclosefrom_np(actions.get(), 3); rc != 0) return rc;
#endif
    sigset_t empty;
    sigemptyset(&empty);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    if (const int rc = ::posix_spawnattr_setsigmask(attributes.get(), &empty); rc != 0) return rc;
    if (const int rc = ::posix_spawnattr_setsigdefault(attributes.get(), &defaults); rc != 0) return rc;
    return ::posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

// Starts the child under the name `argv0` (the program's path when empty); its process id.
Result<pid_t> spawn(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                    std::string_view argv0 = {}) {
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    std::string program_text = program.native();
    std::string name = argv0.empty() ? program_text : std::string(argv0);
    argv.push_back(name.data());
    std::vector<std::string> copies = arguments;
    for (auto& argument : copies) argv.push_back(argument.data());
    argv.push_back(nullptr);

    SpawnActions actions;
    SpawnAttributes attributes;
    if (const int rc = prepare(actions, attributes); rc != 0) return fail(Error::from_errno(rc));

    pid_t pid = 0;
    if (const int rc = ::posix_spawn(&pid, program_text.c_str(), actions.get(), attributes.get(), argv.data(), environ);
        rc != 0)
        return fail(Error::from_errno(rc));
    return pid;
}

// Called through the system call itself: the C library's header of these lacks C linkage.
int open_process(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
void signal_process(int process, int signal_number) {
    (void)::syscall(SYS_pidfd_send_signal, process, signal_number, nullptr, 0);
}

int poll_retrying(pollfd* fds, nfds_t count, int timeout_ms) {
    for (;;) {
        const int rc = ::poll(fds, count, timeout_ms);
        if (rc >= 0 || errno != EINTR) return rc;
    }
}

// Waits until the child has ended, ending it when a stop is requested. The process descriptor
// makes the signals safe: it names this child even if it has ended meanwhile, never a process
// that took its number.
void wait_until_ended(pid_t pid, const std::stop_token& stop) {
    const FileDescriptor process(open_process(pid));
    const FileDescriptor woken(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    // Without them (an old kernel), the plain wait below is all there is.
    if (process.get() < 0 || woken.get() < 0) return;
    const std::stop_callback on_stop(stop, [&woken] {
        const std::uint64_t one = 1;
        (void)::write(woken.get(), &one, sizeof one);
    });

    pollfd fds[2] = {{process.get(), POLLIN, 0}, {woken.get(), POLLIN, 0}};
    if (poll_retrying(fds, 2, -1) < 0 || (fds[0].revents & POLLIN) != 0) return;
    signal_process(process.get(), SIGTERM);
    const auto grace = static_cast<int>(child_stop_grace.count());
    if (poll_retrying(fds, 1, grace) == 0) signal_process(process.get(), SIGKILL);
}

} // namespace

Result<int> run_child_process(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                              std::stop_token stop) {
    auto pid = spawn(program, arguments);
    if (!pid) return fail(std::move(pid.error()));

    wait_until_ended(*pid, stop);
    int status = 0;
    while (::waitpid(*pid, &status, 0) < 0) {
        if (errno != EINTR) return fail(Error::from_errno(errno));
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

Result<void> start_child_process(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                 std::string_view argv0) {
    auto pid = spawn(program, arguments, argv0);
    if (!pid) return fail(std::move(pid.error()));
    return {};
}

} // namespace corvellan::platform
