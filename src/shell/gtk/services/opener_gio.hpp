#pragma once

#include "shell/services/opener/opener_calls.hpp"

#include <memory>

namespace corvellan::shell::opener {

// Addresses go to the desktop's default handler through GIO; an item is shown by the file
// manager (org.freedesktop.FileManager1 over the session bus), else its folder is opened with the
// folder's default handler.
std::unique_ptr<Launcher> make_gio_launcher();

} // namespace corvellan::shell::opener
