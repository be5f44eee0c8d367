/*
 * Adapts the window system interface to GTK: windows and web views come from the GTK factory
 * functions, and quitting ends GTK's main loop.
 */
#include "shell/gtk/gtk_window_system.hpp"

#include <gtk/gtk.h>

namespace corvellan::shell {
namespace {

class GtkWindowSystem final : public WindowSystem {
public:
    platform::Result<std::unique_ptr<NativeWindow>> create_window(const WindowConfig& config,
                                                                  const WindowIcon& icon) override {
        return create_native_window(config, icon);
    }
    platform::Result<std::unique_ptr<WebView>> create_webview(NativeWindow& window, WebViewOptions options) override {
        return shell::create_webview(window, std::move(options));
    }
    void quit() override {
        // gtk_main_level is 0 before gtk_main runs and after it returns, and quitting is then
        // skipped.
        if (gtk_main_level() > 0) gtk_main_quit();
    }
};

} // namespace

std::unique_ptr<WindowSystem> create_gtk_window_system() { return std::make_unique<GtkWindowSystem>(); }

} // namespace corvellan::shell
