#pragma once

#include "shell/services/dialog/dialog_calls.hpp"

#include <functional>
#include <memory>
#include <string_view>

typedef struct _GtkWindow GtkWindow;
typedef struct _GtkFileFilter GtkFileFilter;

namespace corvellan::shell::dialog {

// The window with this label, to which a dialog is modal; null when there is none.
using ParentLookup = std::function<GtkWindow*(std::string_view window)>;

// GTK 3 file choosers and message boxes, answered from their response signal.
std::unique_ptr<Presenter> make_gtk_presenter(ParentLookup parent);

// The chooser's filter for one entry of the type list (a floating reference).
GtkFileFilter* gtk_file_filter_for(const FileFilter& filter);

} // namespace corvellan::shell::dialog
