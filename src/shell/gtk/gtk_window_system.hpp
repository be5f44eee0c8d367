#pragma once

#include "platform/error/error.hpp"
#include "shell/config.hpp"
#include "shell/native_window.hpp"
#include "shell/webview.hpp"
#include "shell/window_system.hpp"

#include <memory>

namespace corvellan::shell {

// GTK 3 windows with a WebKitGTK view each, on GTK's main loop. UI thread.
std::unique_ptr<WindowSystem> create_gtk_window_system();

// A GtkWindow made from one window configuration, created hidden.
platform::Result<std::unique_ptr<NativeWindow>> create_native_window(const WindowConfig& config,
                                                                     const WindowIcon& icon);
// A WebKitGTK view filling the window.
platform::Result<std::unique_ptr<WebView>> create_webview(NativeWindow& window, WebViewOptions options);

} // namespace corvellan::shell
