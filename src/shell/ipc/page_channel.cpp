/*
 * Receives each message a page posts, turns it into a call checked against the grant, and routes
 * it to the program's commands, the event service or a named shell service. `PageAnswer` ensures
 * each call gets exactly one answer, sending an error from its destructor if none was given. Every
 * answer and channel message is built wherever the reply happens, then posted to the UI thread. It
 * runs there only if the window still shows the document that was current when the call arrived.
 * The endpoint is held through a shared pointer so that queued tasks keep it alive.
 */
#include "shell/ipc/page_channel.hpp"

#include "platform/log/log.hpp"
#include "shell/ipc/page_wire.hpp"
#include "shell/ipc/service.hpp"

#include <utility>

namespace corvellan::shell {
namespace {

// Hands one call's answer to the page. Move-only and armed until it has answered: a call that is
// dropped unanswered (a command stopped by an internal fault) still gets an error, so the page's
// promise never waits forever. Runs on any thread; only the script itself runs on the UI thread.
class PageAnswer {
public:
    PageAnswer(std::shared_ptr<const PageEndpoint> page, UiPoster post, std::uint64_t document, std::string token,
               std::uint64_t id, std::string key)
        : page_(std::move(page)), post_(std::move(post)), document_(document), token_(std::move(token)), id_(id),
          key_(std::move(key)) {}
    // The move hands over the armed flag, so the moved-from object's destructor sends nothing and
    // the call is still answered once, by whichever object ends up holding it.
    PageAnswer(PageAnswer&& other) noexcept
        : page_(std::move(other.page_)), post_(std::move(other.post_)), document_(other.document_),
          token_(std::move(other.token_)), id_(other.id_), key_(std::move(other.key_)),
          armed_(std::exchange(other.armed_, false)) {}
    // Copying or assigning would leave two armed objects, and one call would be answered twice.
    PageAnswer& operator=(PageAnswer&&) = delete;
    PageAnswer(const PageAnswer&) = delete;
    PageAnswer& operator=(const PageAnswer&) = delete;

    ~PageAnswer() {
        if (armed_) send(std::unexpected("Command " + key_ + " ended without an answer"));
    }

    void operator()(lib::Answer answer) {
        // The flag is cleared before sending, so a second call is ignored and the destructor adds
        // no extra error afterwards.
        if (!std::exchange(armed_, false)) return;
        send(answer);
    }

private:
    // Only into the document that made the call: a page loaded since then (a reload, the same
    // address again) never sees it, whatever token it carries.
    void send(const lib::Answer& answer) {
        // The script is built on the answering thread; the posted task captures it together with a
        // shared copy of the endpoint.
        post_([page = page_, document = document_, script = answer_script(token_, id_, answer)] {
            if (page->current_document() == document) page->run_script(script);
        });
    }

    std::shared_ptr<const PageEndpoint> page_;
    UiPoster post_;
    std::uint64_t document_;
    std::string token_;
    std::uint64_t id_;
    std::string key_;
    bool armed_ = true;
};

} // namespace

std::string service_unavailable_text(std::string_view service) {
    return "Service " + std::string(service) + " is not available";
}

// The endpoint is shared so that answers and channel messages still queued for the UI thread can
// keep using it.
PageChannel::PageChannel(ChannelRoutes routes, PageEndpoint page)
    : routes_(std::move(routes)), page_(std::make_shared<const PageEndpoint>(std::move(page))) {}

void PageChannel::receive(std::string_view message) {
    auto parsed = parse_page_message(message);
    if (!parsed) {
        auto& bad = parsed.error();
        // An answer is possible only when both the page token and the id survived parsing;
        // otherwise the page has no promise to settle, so the message is only logged.
        if (bad.page && bad.id) {
            log::warn(log::target::lib, "refused a call from the page of window {}: {}", page_->window,
                      bad.error.describe());
            // The temporary object is called at once, which disarms it, so the empty key never
            // reaches its destructor message.
            PageAnswer(page_, routes_.post, page_->current_document(), *bad.page, *bad.id, "")(lib::failed(bad.error));
        } else {
            log::warn(log::target::lib, "ignored a message from the page of window {}: {}", page_->window,
                      bad.error.describe());
        }
        return;
    }
    if (std::holds_alternative<PageStart>(*parsed)) {
        // A page-start message means a new document has loaded in this window, so the event
        // service drops what belonged to the previous one.
        if (routes_.events) routes_.events->page_gone(page_->window);
        return;
    }
    dispatch(std::get<PageCall>(std::move(*parsed)));
}

// Like answers, channel messages reach only the document that made the call.
lib::ChannelSender PageChannel::channel_sender(const std::string& token, std::uint64_t document) const {
    return [page = page_, post = routes_.post, token, document](std::uint64_t channel, std::uint64_t index,
                                                                std::string message_json) {
        post([page, document, script = channel_script(token, channel, index, message_json)] {
            if (page->current_document() == document) page->run_script(script);
        });
    };
}

void PageChannel::dispatch(PageCall request) {
    // The stamp is read once here. Every answer and channel message for this call is checked
    // against it later, so a reload in the meantime discards them.
    const std::uint64_t document = page_->current_document();
    // The responder exists before the grant check, so refusals below also answer through it
    // exactly once.
    lib::Responder responder(PageAnswer(page_, routes_.post, document, request.page, request.id, request.key),
                             channel_sender(request.page, document));
    // The call counts as local only when the page's current address starts with the shell's own
    // asset origin.
    const CallOrigin origin{page_->window, page_->window, page_->current_uri().starts_with(page_->local_origin)};
    auto route = check_call(*routes_.grant, request.key, origin);
    if (!route) {
        responder.respond(lib::failed(route.error()));
        return;
    }

    if (route->kind == CallRoute::Kind::OwnCommand) {
        lib::Call call{request.key, std::move(request.payload), std::move(responder)};
        // A missing table and a table that declines the call get the same not-found answer; in
        // both cases the responder is still inside `call`.
        if (!routes_.commands || !routes_.commands(call))
            call.responder.respond(std::unexpected(lib::command_not_found(call.name)));
        return;
    }

    const std::string service(route->service);
    lib::Call call{std::string(route->command), std::move(request.payload), std::move(responder)};
    if (service == "event" && routes_.events) {
        // The name is copied before `call` is moved into the same argument list. Argument
        // evaluation order is unspecified, so reading `call.name` there could see a moved-from
        // string.
        const std::string command = call.name;
        routes_.events->handle_page_call(command, std::move(call), page_->window, request.page, document);
        return;
    }
    Service* target = routes_.find_service ? routes_.find_service(service) : nullptr;
    // A service that passed the grant but is not registered gets the standard unavailable text as
    // its answer.
    if (!target) {
        call.responder.respond(std::unexpected(service_unavailable_text(service)));
        return;
    }
    const std::string command = call.name;
    target->invoke(command, ServiceCall{std::move(call), page_->window, std::move(request.page)});
}

} // namespace corvellan::shell
