/*
 * Runs a child process in a process group of its own, with standard input on /dev/null, and reads
 * its standard error on a thread into a list of lines kept under a mutex. The reader signals a
 * condition variable for every line and again at end of stream, and waiters scan the list from its
 * start. The exit status is collected once, by wait_for_exit or terminate, and then cached. The
 * destructor terminates the group and joins the reader. capture_output is a separate one-shot run
 * that reads standard output to its end.
 */
#include "program.hpp"

#include "child_environment.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace corvellan::shell::testing {
namespace {

// Builds NUL-terminated pointer arrays into local copies of argv and the environment, which must
// stay alive until posix_spawnp returns. A negative out_fd sends standard output to /dev/null,
// while a negative err_fd leaves standard error as inherited.
pid_t spawn(const std::vector<std::string>& argv, const std::map<std::string, std::optional<std::string>>& changes,
            int out_fd, int err_fd, int close_fd) {
    std::vector<std::string> env_texts = corvellan::testing::environment_with(changes);
    std::vector<char*> envp;
    for (auto& text : env_texts) envp.push_back(text.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> arg_pointers;
    for (auto& arg : args) arg_pointers.push_back(arg.data());
    arg_pointers.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (out_fd >= 0)
        ::posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
    else
        ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // dup2 clears close-on-exec on the copy, so the pipe's write end survives exec as the child's
    // standard error.
    if (err_fd >= 0) ::posix_spawn_file_actions_adddup2(&actions, err_fd, STDERR_FILENO);
    if (close_fd >= 0) ::posix_spawn_file_actions_addclose(&actions, close_fd);
    // Process group 0 makes the child's group id equal to its pid, which is why terminate can
    // signal -pid_ to reach every member.
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    // A process group of its own, so that its helpers (the web processes) go with it.
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_USEVFORK);
    ::posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, arg_pointers[0], &actions, &attributes, arg_pointers.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    // posix_spawnp returns the error number instead of setting errno, so rc goes straight to
    // strerror.
    if (rc != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
    return pid;
}

// Folds a wait status into one int the way shells do: the exit code, or 128 plus the signal. For
// example, SIGTERM (15) gives 143, and -1 means neither case applied.
int decode_status(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

} // namespace

Program::Program(std::vector<std::string> argv, const std::map<std::string, std::optional<std::string>>& changes) {
    int fds[2];
    // O_CLOEXEC keeps both pipe ends out of the child, except the write end that dup2 installs as
    // its standard error.
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_ = spawn(argv, changes, -1, fds[1], fds[0]);
    ::close(fds[1]);
    // The parent's write end is already closed, so the reader reaches end of file only once the
    // child and any helper holding its standard error have gone.
    reader_ = std::thread([this, fd = fds[0]] { read_lines(fd); });
}

// Terminating first lets the pipe close, so the reader's blocking read returns and the join can
// finish.
Program::~Program() {
    terminate();
    if (reader_.joinable()) reader_.join();
}

// Keeps a partial line across reads and pushes each complete line without its '\n'. At end of
// file, any trailing piece without a newline becomes the last line. closed_ is set under the lock
// so waiters learn that no more lines will come.
void Program::read_lines(int fd) {
    std::string pending;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        pending.append(buffer, static_cast<std::size_t>(got));
        for (std::size_t newline; (newline = pending.find('\n')) != std::string::npos;) {
            // The lock is taken per line, so a waiter can run between lines and never sees a
            // half-appended one.
            const std::scoped_lock lock(mutex_);
            lines_.push_back(pending.substr(0, newline));
            pending.erase(0, newline + 1);
            changed_.notify_all();
        }
    }
    ::close(fd);
    const std::scoped_lock lock(mutex_);
    if (!pending.empty()) lines_.push_back(pending);
    closed_ = true;
    changed_.notify_all();
}

// seen persists across wakeups, so each line is offered to matches exactly once, in order. The
// scan always starts at the first line, so lines logged before the call can match too. The wait
// returns nothing once the stream has closed without a match, or when the deadline passes with no
// new line to scan.
template <class Match> std::optional<std::string> Program::wait_for(Match matches, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    std::size_t seen = 0;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        for (; seen < lines_.size(); ++seen) {
            if (matches(lines_[seen])) return lines_[seen];
        }
        if (closed_) return std::nullopt;
        if (changed_.wait_until(lock, deadline) == std::cv_status::timeout && seen == lines_.size())
            return std::nullopt;
    }
}

std::optional<std::string> Program::wait_for_line(std::string_view text, std::chrono::milliseconds limit) {
    return wait_for([text](const std::string& line) { return line.find(text) != std::string::npos; }, limit);
}

std::optional<std::string> Program::wait_for_line(std::string_view text, std::size_t occurrence,
                                                  std::chrono::milliseconds limit) {
    // Each line is offered to the match once, in order, so counting the matches counts the lines.
    std::size_t found = 0;
    return wait_for([text, occurrence, &found](const std::string& line) {
        // The && short-circuits, so found counts only lines holding text. With occurrence 2, the
        // first such line returns false and the second is returned.
        return line.find(text) != std::string::npos && ++found == occurrence;
    }, limit);
}

std::optional<std::string> Program::wait_for_line(const std::regex& pattern, std::chrono::milliseconds limit) {
    // regex_match needs the whole line to match, unlike the substring search of the other
    // overloads.
    return wait_for([&pattern](const std::string& line) { return std::regex_match(line, pattern); }, limit);
}

// Waits for standard error to close, then reaps with a blocking waitpid. If it did not close in
// time, WNOHANG polls once so a time-out never blocks. A cached status returns at once.
std::optional<int> Program::wait_for_exit(std::chrono::milliseconds limit) {
    if (status_) return status_;
    // The standard error closes when the program and every helper holding it have ended.
    {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, limit, [this] { return closed_; });
    }
    int status = 0;
    if (::waitpid(pid_, &status, closed_ ? 0 : WNOHANG) == pid_) status_ = decode_status(status);
    return status_;
}

// Sends SIGTERM to the whole group, blocks until the leader is reaped, then sends SIGKILL to any
// member still left. It does nothing once a status is known or when no child was started.
void Program::terminate() {
    if (status_ || pid_ <= 0) return;
    ::kill(-pid_, SIGTERM);
    int status = 0;
    if (::waitpid(pid_, &status, 0) == pid_) status_ = decode_status(status);
    // Helpers that outlive the program still hold the pipe; they belong to its group.
    ::kill(-pid_, SIGKILL);
}

// Rejoins the lines read so far, each ending in '\n', including a final piece that had none.
std::string Program::standard_error() {
    const std::scoped_lock lock(mutex_);
    std::string text;
    for (const std::string& line : lines_) text += line + "\n";
    return text;
}

// Standard output goes to the pipe and standard error to /dev/null. The pipe is read to end of
// file before waiting, so a child that fills it cannot stall the run.
std::optional<std::string> capture_output(const std::vector<std::string>& argv,
                                          const std::map<std::string, std::optional<std::string>>& changes) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t pid = spawn(argv, changes, fds[1], null_fd, fds[0]);
    ::close(fds[1]);
    ::close(null_fd);
    std::string out;
    char buffer[4096];
    for (ssize_t got; (got = ::read(fds[0], buffer, sizeof buffer)) != 0;) {
        if (got < 0) {
            if (errno == EINTR) continue;
            break;
        }
        out.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A run ended by a signal counts as a failure, just like a non-zero exit.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return out;
}

} // namespace corvellan::shell::testing
