/*
 * Wraps a top-level GtkWindow as a NativeWindow, built hidden from a window configuration and an
 * icon. The wrapper holds its own reference, so the GtkWindow object outlives a close by the user.
 * The destroyed_ flag then keeps show and close away from the dead widget, and a registered
 * handler hears of the destruction once. The destructor destroys the window itself if the user
 * never did.
 */
#include "shell/gtk/gtk_window_system.hpp"

#include <gtk/gtk.h>

#include <cstring>
#include <utility>

namespace corvellan::shell {
namespace {

class GtkNativeWindow final : public NativeWindow {
public:
    GtkNativeWindow(const WindowConfig& config, const WindowIcon& icon) : config_(config) {
        window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
        // We hold our own reference so that the object outlives its destruction by the user
        // (closing the window) until we let go.
        g_object_ref_sink(window_);
        apply(icon);
        // `this` is the signal's user data, so the handler must be disconnected before the wrapper
        // goes away, as the destructor does.
        destroy_handler_ = g_signal_connect(
            window_, "destroy",
            G_CALLBACK(+[](GtkWidget*, gpointer self) { static_cast<GtkNativeWindow*>(self)->destroyed(); }), this);
    }

    ~GtkNativeWindow() override {
        // Disconnecting first keeps the destroy below from calling destroyed() and its handler
        // while the wrapper is being torn down.
        g_signal_handler_disconnect(window_, destroy_handler_);
        if (!destroyed_) gtk_widget_destroy(GTK_WIDGET(window_));
        g_object_unref(window_);
    }

private:
    void apply(const WindowIcon& icon) {
        gtk_window_set_title(window_, config_.title.c_str());
        gtk_window_set_default_size(window_, static_cast<int>(config_.width), static_cast<int>(config_.height));
        gtk_window_set_resizable(window_, config_.resizable);
        gtk_window_set_decorated(window_, config_.decorations);
        gtk_window_set_deletable(window_, config_.closable);
        gtk_window_set_keep_above(window_, config_.always_on_top);
        gtk_window_set_keep_below(window_, config_.always_on_bottom);
        gtk_window_set_skip_taskbar_hint(window_, config_.skip_taskbar);
        gtk_window_set_accept_focus(window_, config_.focusable);
        gtk_window_set_focus_on_map(window_, config_.focus);
        if (config_.visible_on_all_workspaces) gtk_window_stick(window_);
        if (config_.maximized) gtk_window_maximize(window_);
        if (config_.fullscreen) gtk_window_fullscreen(window_);

        GdkGeometry geometry{};
        int hints = 0;
        // Either minimum alone sets both, and an unset side becomes 0: min_width 400 with no
        // min_height gives 400 by 0.
        if (config_.min_width || config_.min_height) {
            geometry.min_width = static_cast<int>(config_.min_width.value_or(0));
            geometry.min_height = static_cast<int>(config_.min_height.value_or(0));
            hints |= GDK_HINT_MIN_SIZE;
        }
        if (config_.max_width || config_.max_height) {
            // An unset maximum becomes G_MAXSHORT (32767), so max_height 600 alone still lets the
            // width grow freely.
            geometry.max_width = static_cast<int>(config_.max_width.value_or(G_MAXSHORT));
            geometry.max_height = static_cast<int>(config_.max_height.value_or(G_MAXSHORT));
            hints |= GDK_HINT_MAX_SIZE;
        }
        if (hints) gtk_window_set_geometry_hints(window_, nullptr, &geometry, static_cast<GdkWindowHints>(hints));

        // Centering wins over a position, and a position is used only when both x and y are given.
        if (config_.center)
            gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
        else if (config_.x && config_.y)
            gtk_window_move(window_, static_cast<int>(*config_.x), static_cast<int>(*config_.y));

        // The pixbuf borrows its pixels: copy them so that the icon owns its memory.
        constexpr int stride = WindowIcon::size * 4;
        GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, WindowIcon::size, WindowIcon::size);
        if (pixbuf) {
            guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
            const int row_stride = gdk_pixbuf_get_rowstride(pixbuf);
            // Rows are copied one by one because the pixbuf's row stride may be larger than the
            // icon's packed rows of size times 4 bytes.
            for (int row = 0; row < WindowIcon::size; ++row) {
                std::memcpy(pixels + row * row_stride, icon.rgba.data() + row * stride, stride);
            }
            gtk_window_set_icon(window_, pixbuf);
            // The window keeps its own reference to the icon, so ours is dropped.
            g_object_unref(pixbuf);
        }
    }

    void destroyed() {
        destroyed_ = true;
        // exchange clears the handler before running it, so it runs at most once.
        if (auto handler = std::exchange(on_destroyed_, nullptr)) handler();
    }

    [[nodiscard]] const WindowConfig& do_config() const override { return config_; }
    void do_show() override {
        if (!destroyed_) gtk_widget_show(GTK_WIDGET(window_));
    }
    void do_close() override {
        if (!destroyed_) gtk_widget_destroy(GTK_WIDGET(window_));
    }
    void do_on_destroyed(std::move_only_function<void()> handler) override { on_destroyed_ = std::move(handler); }
    [[nodiscard]] void* do_native_handle() const override { return window_; }

    WindowConfig config_;
    GtkWindow* window_ = nullptr;
    gulong destroy_handler_ = 0;
    bool destroyed_ = false;
    std::move_only_function<void()> on_destroyed_;
};

} // namespace

platform::Result<std::unique_ptr<NativeWindow>> create_native_window(const WindowConfig& config,
                                                                     const WindowIcon& icon) {
    // Construction cannot fail here, so the result always holds a window.
    return std::make_unique<GtkNativeWindow>(config, icon);
}

} // namespace corvellan::shell
