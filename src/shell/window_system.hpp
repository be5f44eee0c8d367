#pragma once

#include "platform/error/error.hpp"
#include "shell/config.hpp"
#include "shell/native_window.hpp"
#include "shell/webview.hpp"

#include <memory>

namespace corvellan::shell {

// What the application asks of the platform's toolkit: its windows, their web views and the end of
// its event loop. One implementation per toolkit (gtk/ on Linux); every member runs on the UI thread.
class WindowSystem {
public:
    virtual ~WindowSystem() = default;

    // Creates the window hidden; `show` maps it.
    virtual platform::Result<std::unique_ptr<NativeWindow>> create_window(const WindowConfig& config,
                                                                          const WindowIcon& icon) = 0;
    virtual platform::Result<std::unique_ptr<WebView>> create_webview(NativeWindow& window, WebViewOptions options) = 0;
    // Ends the event loop once the current event has been handled; does nothing when none runs.
    virtual void quit() = 0;
};

} // namespace corvellan::shell
