#pragma once

#include "lib/contract/command.hpp"
#include "shell/acl/call_check.hpp"
#include "shell/events/event_service.hpp"
#include "shell/ipc/page_wire.hpp"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace corvellan::shell {

class Service;

// What a window's channel reaches. All of it outlives the channel.
struct ChannelRoutes {
    const ResolvedGrant* grant = nullptr;
    // The program's own commands: true when the table took the call. Any thread.
    std::function<bool(lib::Call&)> commands;
    // A registered shell service by name, or null. UI thread.
    std::function<Service*(std::string_view)> find_service;
    std::shared_ptr<EventService> events;
    UiPoster post;
};

// The page side of one window.
struct PageEndpoint {
    std::string window;
    // The address of the page now shown. UI thread.
    std::function<std::string()> current_uri;
    // The stamp of the document now shown (raised natively at each page load); 0 once the window
    // has gone. UI thread.
    std::function<std::uint64_t()> current_document;
    // The start of every address that the shell serves from the program's own assets.
    std::string local_origin;
    // Runs a script in the page now shown; does nothing once the window has gone. UI thread.
    std::function<void(const std::string& script)> run_script;
};

// The native end of one window's command channel: takes each message the page posts, tests the
// call against the grant, hands it to the command table, the event service or another service, and
// has it answered exactly once, on the UI thread. Receives on the UI thread and never blocks it:
// commands run as tasks of their own and answer from wherever they are.
class PageChannel {
public:
    PageChannel(ChannelRoutes routes, PageEndpoint page);

    void receive(std::string_view message);

private:
    void dispatch(PageCall request);
    [[nodiscard]] lib::ChannelSender channel_sender(const std::string& token, std::uint64_t document) const;

    ChannelRoutes routes_;
    std::shared_ptr<const PageEndpoint> page_;
};

// The answer to a call whose service passed the grant but does not exist in this build.
std::string service_unavailable_text(std::string_view service);

} // namespace corvellan::shell
