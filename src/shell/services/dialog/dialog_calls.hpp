#pragma once

#include "lib/contract/command.hpp"
#include "shell/acl/file_scope.hpp"
#include "shell/events/event_service.hpp"
#include "shell/services/dialog/dialog_arguments.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvellan::shell::dialog {

enum class Buttons { Ok, YesNo, OkCancel };

// The toolkit's native dialogs. Called on the UI thread; each shows its dialog modal to the
// calling window (by its label) and returns at once, and `done` runs once, on the UI thread, when the user has
// answered. A dialog that is torn down unanswered (the program ends) drops `done`.
class Presenter {
public:
    virtual ~Presenter() = default;
    // The picked paths; none when cancelled.
    using Picked = std::move_only_function<void(std::vector<std::filesystem::path>)>;
    using Saved = std::move_only_function<void(std::optional<std::filesystem::path>)>;
    // Whether the user accepted (OK, Yes); false for No, Cancel and closing the box.
    using Answered = std::move_only_function<void(bool accepted)>;

    virtual void pick_to_open(std::string_view window, const OpenOptions& options, Picked done) = 0;
    // Asks before replacing a file that exists.
    virtual void pick_to_save(std::string_view window, const SaveOptions& options, Saved done) = 0;
    virtual void show_message(std::string_view window, const MessageOptions& options, Buttons buttons,
                              Answered done) = 0;
};

// The dialog service's operations: reads a call's arguments, has the presenter show the dialog on
// the UI thread and answers the call from the user's response. Every path the user picks is
// admitted to the file scope for the rest of the run before the call is answered.
class DialogCalls {
public:
    DialogCalls(std::unique_ptr<Presenter> presenter, std::shared_ptr<AdmittedPaths> admitted, UiPoster post);

    // Any thread; answers `call`, made by the window labelled `window`, exactly once.
    void invoke(std::string_view command, lib::Call call, std::string window);

private:
    std::shared_ptr<Presenter> presenter_;
    std::shared_ptr<AdmittedPaths> admitted_;
    UiPoster post_;
};

} // namespace corvellan::shell::dialog
