/*
 * Opens addresses and reveals files through GIO and the session bus, reporting each result once
 * through a Done callback. Each asynchronous step keeps its state in a heap object (Launch or
 * Reveal). That object's pointer is the callback data, and the callback takes it back into a
 * unique_ptr. Revealing first gets the session bus, then calls the file manager's ShowItems. If
 * either step fails, the item's parent folder is opened with its default handler. That launch's
 * outcome then answers for the whole reveal.
 */
#include "shell/gtk/services/opener_gio.hpp"

#include "platform/log/log.hpp"
#include "shell/gtk/gerror_ptr.hpp"
#include "shell/gtk/gfree_ptr.hpp"
#include "shell/gtk/gobject_ptr.hpp"

#include <gio/gio.h>

#include <fmt/format.h>

namespace corvellan::shell::opener {
namespace {

// Takes ownership of the GError and frees it after reading its message.
std::string take_message(GError* error) { return error_message(GErrorPtr(error)); }

struct Launch {
    std::string uri;
    Launcher::Done done;
};

// Hands `uri` to its default handler; `done` once the handler was started or could not be.
void launch_default(std::string uri, Launcher::Done done) {
    // The Launch is owned by the callback from here on; the URI passed below points into it, so it
    // stays alive until the launch finishes.
    auto* pending = new Launch{std::move(uri), std::move(done)};
    g_app_info_launch_default_for_uri_async(
        pending->uri.c_str(), nullptr, nullptr,
        +[](GObject*, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Launch> launch(static_cast<Launch*>(data));
            GError* error = nullptr;
            // The error is set only when finishing fails, and take_message then frees it.
            if (g_app_info_launch_default_for_uri_finish(result, &error))
                launch->done({});
            else
                launch->done(platform::fail(fmt::format("cannot open {}: {}", launch->uri, take_message(error))));
        },
        pending);
}

// A path GLib cannot turn into a URI, such as a relative one, gives an empty string.
std::string file_uri(const std::filesystem::path& path) {
    const GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
    return uri ? uri.get() : "";
}

struct Reveal {
    std::filesystem::path path;
    Launcher::Done done;
};

// The file manager could not show the item: its folder opens instead.
void open_folder_of(std::unique_ptr<Reveal> reveal, std::string_view why) {
    // The failure is only logged at debug level; done then reports the folder launch, not the file
    // manager's failure.
    log::debug(log::target::lib, "the file manager did not show {}: {}", reveal->path.string(), why);
    launch_default(file_uri(reveal->path.parent_path()), std::move(reveal->done));
}

void show_items(GDBusConnection* bus, std::unique_ptr<Reveal> pending) {
    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&uris, "s", file_uri(pending->path).c_str());
    // ShowItems takes a list of URIs and a startup id: here one URI and an empty id, with the
    // bus's default timeout (-1) and no cancellation.
    g_dbus_connection_call(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Reveal> reveal(static_cast<Reveal*>(data));
            GError* error = nullptr;
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
            // Any reply means the file manager accepted the request; its contents are unused and
            // released.
            if (!reply) return open_folder_of(std::move(reveal), take_message(error));
            g_variant_unref(reply);
            reveal->done({});
        },
        pending.release());
}

class GioLauncher final : public Launcher {
public:
    void open_address(const std::string& url, Done done) override { launch_default(url, std::move(done)); }

    // The Reveal copies the path, so the caller's path need not outlive the asynchronous calls.
    void reveal(const std::filesystem::path& path, Done done) override {
        g_bus_get(
            G_BUS_TYPE_SESSION, nullptr,
            +[](GObject*, GAsyncResult* result, gpointer data) {
                std::unique_ptr<Reveal> reveal(static_cast<Reveal*>(data));
                GError* error = nullptr;
                GObjectPtr<GDBusConnection> bus(g_bus_get_finish(result, &error));
                if (!bus) return open_folder_of(std::move(reveal), take_message(error));
                show_items(bus.get(), std::move(reveal));
            },
            new Reveal{path, std::move(done)});
    }
};

} // namespace

std::unique_ptr<Launcher> make_gio_launcher() { return std::make_unique<GioLauncher>(); }

} // namespace corvellan::shell::opener
