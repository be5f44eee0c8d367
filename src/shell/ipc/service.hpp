#pragma once

#include "lib/contract/command.hpp"
#include "platform/error/error.hpp"

#include <chrono>
#include <string>
#include <string_view>

namespace corvellan::shell {

class Application;

// A page call of one of a service's operations, with where it came from: a dialog is parented to
// the calling window, and a service can tell its callers apart.
struct ServiceCall {
    lib::Call call;
    // The label of the calling window ("main").
    std::string window;
    // The token by which the calling page's client names itself.
    std::string page;
};

// A shell service (updater, process, opener, dialog, fs, store): its page-side operations are the
// keys "plugin:<name>|<command>".
class Service {
public:
    virtual ~Service() = default;
    [[nodiscard]] virtual std::string_view name() const = 0;
    // Runs once on the UI thread, in registration order, before any window exists. Page scripts
    // that it adds (Application::add_page_script) reach every page in that order.
    virtual platform::Result<void> initialize(Application& app) = 0;
    // A page call of one of its operations that the page grant admitted. Answers through the
    // call's responder, exactly once, from any thread.
    virtual void invoke(std::string_view command, ServiceCall call) = 0;
    // Any thread, once, as the program ends: refuses new calls, asks the service's own threads
    // and tasks to stop and waits for them until `deadline`. False when some still run then: they
    // are abandoned, and the service must not be destroyed. A service that has none waits for
    // nothing.
    virtual bool end(std::chrono::steady_clock::time_point deadline) {
        static_cast<void>(deadline);
        return true;
    }
};

} // namespace corvellan::shell
