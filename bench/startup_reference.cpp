// The floor that Corvellan's start-up is measured against: the least a WebKitGTK program does to show
// a page of its own under the same rules. One window, one web context with its own storage folders
// and the web-process sandbox, a custom secure scheme that serves a small page with the same
// Content-Security-Policy header, and one script message from the page. The page's module script
// draws a cyan bar at the top left, the mark that the start-up measurement waits for.
//
//   startup_reference [--no-sandbox]
//
// Writes "load-finished" and "message" lines to standard error as they happen.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view scheme = "reference";

// Corvellan's configured policy, word for word.
constexpr std::string_view policy = "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
                                    "script-src 'self'; connect-src 'self'; media-src 'self' blob: data:;";

constexpr std::string_view page = R"(<!doctype html>
<html lang="fr">
  <head>
    <meta charset="UTF-8" />
    <title>Startup reference</title>
    <script type="module" crossorigin src="/app.js"></script>
    <link rel="stylesheet" crossorigin href="/app.css" />
  </head>
  <body>
    <div id="root"></div>
  </body>
</html>
)";

constexpr std::string_view stylesheet = "html, body { margin: 0; height: 100%; background: #f6f2ec; }\n"
                                        "#bar { position: absolute; left: 24px; top: 16px; width: 200px; "
                                        "height: 40px; background: #22d3ee; }\n";

constexpr std::string_view script = "const bar = document.createElement('div');\n"
                                    "bar.id = 'bar';\n"
                                    "document.getElementById('root').append(bar);\n"
                                    "window.webkit.messageHandlers.reference.postMessage('shown');\n";

struct Asset {
    std::string_view body;
    const char* type;
};

Asset asset_for(std::string_view path) {
    if (path == "/app.js") return {script, "text/javascript"};
    if (path == "/app.css") return {stylesheet, "text/css"};
    return {page, "text/html"};
}

void answer(WebKitURISchemeRequest* request, gpointer) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    const Asset asset = asset_for(path ? path : "/");
    // The bodies are static: the stream may point into them.
    GInputStream* stream =
        g_memory_input_stream_new_from_data(asset.body.data(), static_cast<gssize>(asset.body.size()), nullptr);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(asset.body.size()));
    webkit_uri_scheme_response_set_content_type(response, asset.type);
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    if (std::strcmp(asset.type, "text/html") == 0)
        soup_message_headers_append(headers, "Content-Security-Policy", std::string(policy).c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

void load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    std::fputs("load-finished\n", stderr);
    std::fflush(stderr);
}

void message_received(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
    std::fputs("message\n", stderr);
    std::fflush(stderr);
}

std::string folder(const char* variable, const char* fallback_below_home, const char* leaf) {
    const char* base = std::getenv(variable);
    std::string path = base && *base ? base : std::string(g_get_home_dir()) + "/" + fallback_below_home;
    return path + "/startup-reference/" + leaf;
}

} // namespace

int main(int argc, char** argv) {
    const bool sandbox = !(argc > 1 && std::strcmp(argv[1], "--no-sandbox") == 0);
    gtk_init(&argc, &argv);

    const std::string data = folder("XDG_DATA_HOME", ".local/share", "data");
    const std::string cache = folder("XDG_CACHE_HOME", ".cache", "cache");
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                                                        "base-cache-directory", cache.c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    webkit_web_context_set_sandbox_enabled(context, sandbox);
    webkit_web_context_register_uri_scheme(context, std::string(scheme).c_str(), answer, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(scheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(scheme).c_str());

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    g_signal_connect(content, "script-message-received::reference", G_CALLBACK(message_received), nullptr);
    webkit_user_content_manager_register_script_message_handler(content, "reference");

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Startup reference");
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 900);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    GtkWidget* view = GTK_WIDGET(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
    g_signal_connect(view, "load-changed", G_CALLBACK(load_changed), nullptr);
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), (std::string(scheme) + "://localhost/index.html").c_str());
    gtk_widget_show_all(window);

    // Ended by the measurement with SIGTERM, as Corvellan is.
    gtk_main();
    g_object_unref(content);
    g_object_unref(context);
    return 0;
}
