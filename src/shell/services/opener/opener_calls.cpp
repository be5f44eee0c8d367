/*
 * Carries out the opener's calls. `invoke` reads and checks the arguments on the calling thread,
 * then hands the desktop request to the UI thread through `post_`, and the Launcher's completion
 * answers the call. Addresses are checked against the allow list in `open_url`, which
 * `open_without_answer` shares, so both refuse the same addresses. Paths are checked against the
 * file scope before anything is posted.
 */
#include "shell/services/opener/opener_calls.hpp"

#include "lib/contract/arguments.hpp"
#include "platform/log/log.hpp"
#include "shell/services/call_arguments.hpp"
#include "shell/services/path_arguments.hpp"
#include "shell/services/service_answers.hpp"

namespace corvellan::shell::opener {
namespace {

void answer(lib::Responder& responder, const platform::Result<void>& done) {
    // A successful request is answered with null, a refused one with the Launcher's error text.
    responder.respond(done ? null_answer() : failed(done.error()));
}

} // namespace

std::string address_not_allowed_text(std::string_view url) { return "address not allowed: " + std::string(url); }

OpenerCalls::OpenerCalls(UrlScope addresses, std::shared_ptr<const FileScope> files, std::unique_ptr<Launcher> launcher,
                         UiPoster post)
    : addresses_(std::move(addresses)), files_(std::move(files)), launcher_(std::move(launcher)),
      post_(std::move(post)) {}

void OpenerCalls::open_url(std::string url, std::move_only_function<void(platform::Result<void>)> done) {
    // A refused address is reported at once on the calling thread, and nothing is posted.
    if (!addresses_.allows(url)) return done(platform::fail(address_not_allowed_text(url)));
    // The posted task holds its own copy of the launcher's shared pointer, so the Launcher stays
    // alive until the task has run.
    post_([launcher = launcher_, url = std::move(url), done = std::move(done)]() mutable {
        launcher->open_address(url, std::move(done));
    });
}

void OpenerCalls::open_without_answer(std::string url) {
    // There is no call to answer, so a refusal or failure goes only to the warning log.
    open_url(std::move(url), [](platform::Result<void> done) {
        if (!done) log::warn(log::target::lib, "an address was not opened: {}", done.error().describe());
    });
}

void OpenerCalls::invoke(std::string_view command, lib::Call call) {
    if (command == "open_url") {
        // The desktop would open the address cut at a NUL, not the one the allow list saw.
        auto url = services::read_name_argument(call, "url", "the address");
        // A missing or invalid url is answered at once, and open_url is never reached.
        if (!url) return call.responder.respond(std::unexpected(std::move(url.error())));
        return open_url(std::move(*url), [responder = std::move(call.responder)](platform::Result<void> done) mutable {
            answer(responder, done);
        });
    }
    if (command == "reveal_item_in_dir") {
        // Without a file scope, every reveal is refused.
        if (!files_) return call.responder.respond(std::unexpected(std::string("the opener has no file scope")));
        auto allowed = authorize_path_argument(call, "path", *files_);
        if (!allowed) return call.responder.respond(std::unexpected(std::move(allowed.error())));
        // The path is authorized on the calling thread and only then posted. The responder moves
        // into the Launcher's completion, which answers the call.
        return post_(
            [launcher = launcher_, path = std::move(*allowed), responder = std::move(call.responder)]() mutable {
                launcher->reveal(path, [responder = std::move(responder)](platform::Result<void> done) mutable {
                    answer(responder, done);
                });
            });
    }
    // Each branch above returns, so only an unknown command reaches this line, and every call is
    // answered once.
    call.responder.respond(unknown_operation("opener", command));
}

} // namespace corvellan::shell::opener
