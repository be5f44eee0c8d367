/*
 * Shows GTK 3 file choosers and message boxes for dialog calls and reports each outcome through a
 * callback. Each presenter method builds its dialog and finds the parent window through the lookup
 * given at construction. It then hooks a one-shot response handler and shows the dialog modal.
 * That handler reads the result, destroys the dialog and only then calls the caller's callback.
 * Type filters become custom GTK filters that match display names through filter_matches.
 */
#include "shell/gtk/services/dialog_gtk.hpp"

#include "shell/gtk/gfree_ptr.hpp"

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <system_error>

namespace corvellan::shell::dialog {
namespace {

// GTK's own button texts, in the user's language.
const char* gtk_text(const char* text) { return g_dgettext("gtk30", text); }

using ResponseHandler = std::move_only_function<void(GtkDialog*, int response)>;

// Runs `handler` on the dialog's first response. The handler usually destroys the dialog, which
// frees the holder, so it is moved out before it runs.
void on_first_response(GtkWidget* dialog, ResponseHandler handler) {
    // The holder lives on the heap and is deleted by the closure's destroy notifier when the
    // connection goes, for instance when the dialog is destroyed, not when the handler has run.
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(+[](GtkDialog* self, int response, gpointer data) {
            auto& holder = *static_cast<ResponseHandler*>(data);
            // A response emitted while the first one is still being handled, or after it, finds
            // the holder empty and does nothing.
            if (!holder) return;
            ResponseHandler run = std::move(holder);
            // Clearing explicitly makes the emptiness test above hold, since a moved-from
            // move_only_function is left in an unspecified state.
            holder = nullptr;
            run(self, response);
        }),
        new ResponseHandler(std::move(handler)),
        +[](gpointer data, GClosure*) { delete static_cast<ResponseHandler*>(data); }, GConnectFlags{});
}

// With a parent, the dialog stays above it and is destroyed along with it; without one it is just
// a modal top-level window.
void show_modal(GtkWidget* dialog, GtkWindow* parent) {
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    if (parent) {
        gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
        gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
    }
    gtk_widget_show_all(dialog);
    gtk_window_present(GTK_WINDOW(dialog));
}

// The error_code overload keeps a missing or unreadable path from throwing; such a path counts as
// not a folder, so the callers treat it as a file name.
bool names_folder(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

// Filters are added in list order, and the chooser takes the floating reference that
// gtk_file_filter_for returns.
void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
    for (const FileFilter& filter : filters) gtk_file_chooser_add_filter(chooser, gtk_file_filter_for(filter));
}

// A missing title is passed as null; the two buttons produce the CANCEL and ACCEPT responses the
// handlers test, with labels from GTK's own translations.
GtkWidget* file_chooser(GtkWindow* parent, GtkFileChooserAction action, const std::optional<std::string>& title,
                        const char* accept) {
    return gtk_file_chooser_dialog_new(title ? title->c_str() : nullptr, parent, action, gtk_text("_Cancel"),
                                       GTK_RESPONSE_CANCEL, gtk_text(accept), GTK_RESPONSE_ACCEPT, nullptr);
}

// The returned list and its names belong to the caller: each name is handed to GCharPtr to be
// released once copied into a path, then the list cells are freed.
std::vector<std::filesystem::path> chosen_paths(GtkFileChooser* chooser) {
    std::vector<std::filesystem::path> out;
    GSList* names = gtk_file_chooser_get_filenames(chooser);
    for (GSList* item = names; item; item = item->next) {
        const GCharPtr name(static_cast<char*>(item->data));
        out.emplace_back(name.get());
    }
    g_slist_free(names);
    return out;
}

// Each method returns as soon as its dialog is shown and answers later through its callback, at
// most once per dialog thanks to on_first_response.
class GtkPresenter final : public Presenter {
public:
    explicit GtkPresenter(ParentLookup parent) : parent_(std::move(parent)) {}

    // Folder mode switches the chooser to folder selection; local-only means every name read back
    // is a file-system path.
    void pick_to_open(std::string_view window, const OpenOptions& options, Picked done) override {
        GtkWidget* dialog = file_chooser(
            parent(window), options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
            options.title, "_Open");
        auto* chooser = GTK_FILE_CHOOSER(dialog);
        gtk_file_chooser_set_select_multiple(chooser, options.multiple);
        gtk_file_chooser_set_local_only(chooser, TRUE);
        add_filters(chooser, options.filters);
        // A relative default path is ignored. An absolute existing folder opens the chooser there.
        // Any other absolute path preselects that file, e.g. /home/u/a.txt opens /home/u with
        // a.txt selected.
        if (options.default_path && options.default_path->is_absolute()) {
            if (names_folder(*options.default_path))
                gtk_file_chooser_set_current_folder(chooser, options.default_path->c_str());
            else
                gtk_file_chooser_set_filename(chooser, options.default_path->c_str());
        }
        on_first_response(dialog, [done = std::move(done)](GtkDialog* self, int response) mutable {
            // Cancelling or closing gives an empty list. The paths are read before the dialog is
            // destroyed, and done runs last, after the dialog is gone.
            auto paths = response == GTK_RESPONSE_ACCEPT ? chosen_paths(GTK_FILE_CHOOSER(self))
                                                         : std::vector<std::filesystem::path>{};
            gtk_widget_destroy(GTK_WIDGET(self));
            done(std::move(paths));
        });
        show_modal(dialog, parent(window));
    }

    void pick_to_save(std::string_view window, const SaveOptions& options, Saved done) override {
        GtkWidget* dialog = file_chooser(parent(window), GTK_FILE_CHOOSER_ACTION_SAVE, options.title, "_Save");
        auto* chooser = GTK_FILE_CHOOSER(dialog);
        // GTK itself asks before accepting the name of a file that already exists.
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        gtk_file_chooser_set_local_only(chooser, TRUE);
        add_filters(chooser, options.filters);
        if (const auto& path = options.default_path) {
            // An absolute folder opens with no name typed in. Otherwise the file name part is
            // typed in, and an absolute path also opens its parent: /tmp/out.csv opens /tmp with
            // out.csv filled in, while report.csv only fills in the name.
            if (path->is_absolute() && names_folder(*path)) {
                gtk_file_chooser_set_current_folder(chooser, path->c_str());
            } else {
                if (path->is_absolute()) gtk_file_chooser_set_current_folder(chooser, path->parent_path().c_str());
                gtk_file_chooser_set_current_name(chooser, path->filename().c_str());
            }
        }
        on_first_response(dialog, [done = std::move(done)](GtkDialog* self, int response) mutable {
            std::optional<std::filesystem::path> path;
            if (response == GTK_RESPONSE_ACCEPT) {
                // A null name leaves path empty, which the caller sees the same as a cancel.
                if (const GCharPtr name(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(self))); name)
                    path = std::filesystem::path(name.get());
            }
            gtk_widget_destroy(GTK_WIDGET(self));
            done(std::move(path));
        });
        show_modal(dialog, parent(window));
    }

    void show_message(std::string_view window, const MessageOptions& options, Buttons buttons, Answered done) override {
        GtkWindow* owner = parent(window);
        // Kinds other than Error and Warning show as information; button sets other than YesNo and
        // OkCancel give a single OK.
        const GtkMessageType type = options.kind == MessageKind::Error     ? GTK_MESSAGE_ERROR
                                    : options.kind == MessageKind::Warning ? GTK_MESSAGE_WARNING
                                                                           : GTK_MESSAGE_INFO;
        const GtkButtonsType gtk_buttons = buttons == Buttons::YesNo      ? GTK_BUTTONS_YES_NO
                                           : buttons == Buttons::OkCancel ? GTK_BUTTONS_OK_CANCEL
                                                                          : GTK_BUTTONS_OK;
        // The message goes through a %s format so that percent signs in it are shown as they are,
        // not read as conversions.
        GtkWidget* dialog =
            gtk_message_dialog_new(owner, GTK_DIALOG_MODAL, type, gtk_buttons, "%s", options.message.c_str());
        // A box without a title of its own carries the window's, as the browser's boxes do.
        const char* title = options.title ? options.title->c_str() : owner ? gtk_window_get_title(owner) : nullptr;
        if (title) gtk_window_set_title(GTK_WINDOW(dialog), title);
        // Enter picks the affirmative button: Yes for yes/no boxes, OK for the others.
        gtk_dialog_set_default_response(GTK_DIALOG(dialog),
                                        buttons == Buttons::YesNo ? GTK_RESPONSE_YES : GTK_RESPONSE_OK);
        on_first_response(dialog, [done = std::move(done)](GtkDialog* self, int response) mutable {
            gtk_widget_destroy(GTK_WIDGET(self));
            // Any response other than OK or Yes, closing the box included, answers false.
            done(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES);
        });
        show_modal(dialog, owner);
    }

private:
    // Without a lookup every dialog is parentless.
    [[nodiscard]] GtkWindow* parent(std::string_view window) const { return parent_ ? parent_(window) : nullptr; }

    ParentLookup parent_;
};

} // namespace

// The FileFilter is copied to the heap for the custom rule and deleted by the destroy notifier
// when the GTK filter goes. Only the display name is requested, and an entry without one never
// matches.
GtkFileFilter* gtk_file_filter_for(const FileFilter& filter) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    // A custom rule rather than glob patterns: GTK's patterns tell letter cases apart.
    gtk_file_filter_add_custom(
        gtk_filter, GTK_FILE_FILTER_DISPLAY_NAME,
        +[](const GtkFileFilterInfo* info, gpointer data) -> gboolean {
            return info->display_name && filter_matches(*static_cast<const FileFilter*>(data), info->display_name);
        },
        new FileFilter(filter), +[](gpointer data) { delete static_cast<FileFilter*>(data); });
    return gtk_filter;
}

std::unique_ptr<Presenter> make_gtk_presenter(ParentLookup parent) {
    return std::make_unique<GtkPresenter>(std::move(parent));
}

} // namespace corvellan::shell::dialog
