#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace corvellan::shell::testing {

// A child process with its standard error read line by line on a thread of its own.
class Program {
public:
    // `changes` set (a value) or remove (nothing) variables of the test's environment.
    Program(std::vector<std::string> argv, const std::map<std::string, std::optional<std::string>>& changes);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Waits until a line of standard error contains `text` (or, for the regex, matches it whole)
    // and returns the line; nothing when the program ended first or the time ran out.
    std::optional<std::string> wait_for_line(std::string_view text, std::chrono::milliseconds limit);
    // The `occurrence`-th line holding `text` (from 1), for answers that come more than once.
    std::optional<std::string> wait_for_line(std::string_view text, std::size_t occurrence,
                                             std::chrono::milliseconds limit);
    std::optional<std::string> wait_for_line(const std::regex& pattern, std::chrono::milliseconds limit);
    // Waits for the end of the program; its exit code, or 128 + signal. Nothing on time-out.
    std::optional<int> wait_for_exit(std::chrono::milliseconds limit);
    void terminate();
    [[nodiscard]] std::string standard_error();
    [[nodiscard]] pid_t pid() const { return pid_; }

private:
    void read_lines(int fd);
    template <class Match> std::optional<std::string> wait_for(Match matches, std::chrono::milliseconds limit);

    pid_t pid_ = -1;
    std::optional<int> status_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    bool closed_ = false;
    std::thread reader_;
};

// Runs a command to its end and returns its standard output; nothing when it failed.
std::optional<std::string> capture_output(const std::vector<std::string>& argv,
                                          const std::map<std::string, std::optional<std::string>>& changes = {});

} // namespace corvellan::shell::testing
