/*
 * Carries each dialog call from its calling thread to the UI thread and then back to the page.
 * invoke reads the options, and a read failure is answered at once. Otherwise invoke posts a task
 * that has the Presenter show the dialog. The presenter's callback admits any picked paths and
 * then answers in JSON: null for a cancel or a plain message, a quoted path or an array of paths,
 * or true or false.
 */
#include "shell/services/dialog/dialog_calls.hpp"

#include "platform/json/json_writer.hpp"
#include "platform/log/log.hpp"
#include "platform/os/paths.hpp"
#include "shell/services/service_answers.hpp"

namespace corvellan::shell::dialog {
namespace {

// The path's display text is quoted as one JSON string.
std::string path_json(const std::filesystem::path& path) {
    return platform::json::quote(platform::path_to_display_text(path));
}

std::string paths_json(const std::vector<std::filesystem::path>& paths) {
    std::string out = "[";
    for (const auto& path : paths) {
        // A comma goes before every item but the first, since `out` holds only "[" until then; two
        // paths give ["a","b"].
        if (out.size() > 1) out += ',';
        out += path_json(path);
    }
    return out + "]";
}

// The user picked it, so the answer still goes out; a later file call on it is then refused with
// its own clear text.
void admit(AdmittedPaths* admitted, const std::filesystem::path& path) {
    // With no admitted-paths set, admission is skipped and the answer still goes out.
    if (!admitted) return;
    if (auto done = admitted->admit(path); !done)
        log::warn(log::target::lib, "a picked path could not be admitted: {}", done.error().describe());
}

} // namespace

DialogCalls::DialogCalls(std::unique_ptr<Presenter> presenter, std::shared_ptr<AdmittedPaths> admitted, UiPoster post)
    : presenter_(std::move(presenter)), admitted_(std::move(admitted)), post_(std::move(post)) {}

void DialogCalls::invoke(std::string_view command, lib::Call call, std::string window) {
    // answer_with reads the options. On failure it answers with the error text and `show` never
    // runs; on success the responder is moved into `show`.
    const auto answer_with = [&call](auto read, auto show) {
        auto options = read(call);
        if (!options) return call.responder.respond(lib::failed(options.error()));
        show(std::move(*options), std::move(call.responder));
    };
    // The posted work and the dialogs' answers hold what they use, so none of it depends on this
    // object's life.
    const auto presenter = presenter_;
    const auto admitted = admitted_;

    if (command == "open") {
        return answer_with(&read_open_options, [&](OpenOptions options, lib::Responder responder) {
            // The window label, options and responder are moved into the posted task, which owns
            // them until it runs later on the UI thread.
            post_([presenter, admitted, window = std::move(window), options = std::move(options),
                   responder = std::move(responder)]() mutable {
                // The flag is copied out because `options` stays with the task, while the
                // completion callback needs only the flag.
                const bool multiple = options.multiple;
                presenter->pick_to_open(window, options,
                                        [admitted, multiple, responder = std::move(responder)](
                                            std::vector<std::filesystem::path> paths) mutable {
                                            // Cancelling gives no paths and answers null without
                                            // admitting anything.
                                            if (paths.empty()) return responder.respond(null_answer());
                                            for (const auto& path : paths) admit(admitted.get(), path);
                                            // Without `multiple`, only the first path is answered,
                                            // even if the presenter returned several.
                                            responder.respond(multiple ? paths_json(paths) : path_json(paths.front()));
                                        });
            });
        });
    }
    if (command == "save") {
        return answer_with(&read_save_options, [&](SaveOptions options, lib::Responder responder) {
            post_([presenter, admitted, window = std::move(window), options = std::move(options),
                   responder = std::move(responder)]() mutable {
                presenter->pick_to_save(
                    window, options,
                    [admitted, responder = std::move(responder)](std::optional<std::filesystem::path> path) mutable {
                        if (!path) return responder.respond(null_answer());
                        admit(admitted.get(), *path);
                        responder.respond(path_json(*path));
                    });
            });
        });
    }
    // The command alone picks the buttons: `message` gets OK, `ask` gets Yes and No, and `confirm`
    // gets OK and Cancel.
    const auto buttons = command == "message"   ? std::optional(Buttons::Ok)
                         : command == "ask"     ? std::optional(Buttons::YesNo)
                         : command == "confirm" ? std::optional(Buttons::OkCancel)
                                                : std::nullopt;
    // An unknown command is answered before any argument is read.
    if (!buttons) return call.responder.respond(unknown_operation("dialog", command));
    answer_with(&read_message_options, [&](MessageOptions options, lib::Responder responder) {
        post_([presenter, buttons = *buttons, window = std::move(window), options = std::move(options),
               responder = std::move(responder)]() mutable {
            presenter->show_message(window, options, buttons,
                                    [buttons, responder = std::move(responder)](bool accepted) mutable {
                                        // An OK-only message answers null whatever the user did;
                                        // `ask` and `confirm` answer true or false.
                                        if (buttons == Buttons::Ok) return responder.respond(null_answer());
                                        responder.respond(accepted ? "true" : "false");
                                    });
        });
    });
}

} // namespace corvellan::shell::dialog
