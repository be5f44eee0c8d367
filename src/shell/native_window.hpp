#pragma once

#include "platform/error/error.hpp"
#include "shell/config.hpp"

#include <functional>
#include <memory>

namespace corvellan::shell {

// A top-level window of the platform's toolkit, made from one window configuration. One
// implementation per platform; every member is called on the UI thread.
class NativeWindow {
public:
    virtual ~NativeWindow() = default;
    NativeWindow(const NativeWindow&) = delete;
    NativeWindow& operator=(const NativeWindow&) = delete;

    [[nodiscard]] const WindowConfig& config() const { return do_config(); }
    void show() { do_show(); }
    void close() { do_close(); }
    // Runs once when the window has been destroyed (by the user or by `close`).
    void on_destroyed(std::move_only_function<void()> handler) { do_on_destroyed(std::move(handler)); }
    // The toolkit's own object (GtkWindow* on GTK).
    [[nodiscard]] void* native_handle() const { return do_native_handle(); }

protected:
    NativeWindow() = default;

private:
    [[nodiscard]] virtual const WindowConfig& do_config() const = 0;
    virtual void do_show() = 0;
    virtual void do_close() = 0;
    virtual void do_on_destroyed(std::move_only_function<void()> handler) = 0;
    [[nodiscard]] virtual void* do_native_handle() const = 0;
};

} // namespace corvellan::shell
