#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <stdexcept>

namespace corvellan::bench {

// Runs a server in a child process, so that only the measuring process is measured. In the child,
// `serve` sets the server up and hands its port to the function it is given, which returns once
// the parent is done; the child then ends. Fork before starting any thread of your own.
class ChildServer {
public:
    using Release = std::function<void(int port)>;

    explicit ChildServer(const std::function<void(const Release&)>& serve) {
        int port_pipe[2];
        int stop_pipe[2];
        if (::pipe(port_pipe) != 0 || ::pipe(stop_pipe) != 0) throw std::runtime_error("pipe failed");
        child_ = ::fork();
        if (child_ < 0) throw std::runtime_error("fork failed");
        if (child_ == 0) {
            ::close(port_pipe[0]);
            ::close(stop_pipe[1]);
            serve([&](int port) {
                if (::write(port_pipe[1], &port, sizeof port) != sizeof port) std::_Exit(1);
                char ignored = 0;
                while (::read(stop_pipe[0], &ignored, 1) > 0) {
                }
            });
            std::_Exit(0);
        }
        ::close(port_pipe[1]);
        ::close(stop_pipe[0]);
        stop_fd_ = stop_pipe[1];
        if (::read(port_pipe[0], &port_, sizeof port_) != sizeof port_) throw std::runtime_error("no port");
        ::close(port_pipe[0]);
    }
    ChildServer(const ChildServer&) = delete;
    ChildServer& operator=(const ChildServer&) = delete;
    ~ChildServer() {
        ::close(stop_fd_);
        ::waitpid(child_, nullptr, 0);
    }

    [[nodiscard]] int port() const { return port_; }

private:
    pid_t child_ = -1;
    int stop_fd_ = -1;
    int port_ = 0;
};

} // namespace corvellan::bench
