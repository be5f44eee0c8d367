// The floor that Corvellan's start-up is measured against: the least a WebKitGTK program does to show
// a page of its own under the same rules. One window, one web context with its own storage folders
// and the web-process sandbox, a custom secure scheme that serves a small page with the same
// Content-Security-Policy header, and one script message from the page. The page's module script
// draws a cyan bar at the top left, the mark that the start-up measurement waits for.
//
//   startup_reference [--no-sandbox] [--page <folder>]
//
// With --page it serves the files of a built page folder instead (Corvellan's own page, without
// its command channel), so that what the engine spends on that page can be told from what the
// shell spends.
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

// The folder given with --page; empty for the built-in page.
std::string page_folder;

const char* content_type_of(std::string_view path) {
    if (path.ends_with(".html")) return "text/html";
    if (path.ends_with(".js")) return "text/javascript";
    if (path.ends_with(".css")) return "text/css";
    if (path.ends_with(".svg")) return "image/svg+xml";
    if (path.ends_with(".woff2")) return "font/woff2";
    return "application/octet-stream";
}

// The bytes to answer `path` with and their type: a file of the page folder (its index.html for a
// path that names none), or one of the built-in texts, which are static and need no copy.
GBytes* body_for(std::string_view path, const char*& type) {
    if (page_folder.empty()) {
        std::string_view body = page;
        type = "text/html";
        if (path == "/app.js") {
            body = script;
            type = "text/javascript";
        } else if (path == "/app.css") {
            body = stylesheet;
            type = "text/css";
        }
        return g_bytes_new_static(body.data(), body.size());
    }
    for (const std::string& candidate : {std::string(path), std::string("/index.html")}) {
        gchar* contents = nullptr;
        gsize length = 0;
        if (candidate.size() > 1 &&
            g_file_get_contents((page_folder + candidate).c_str(), &contents, &length, nullptr)) {
            type = content_type_of(candidate);
            return g_bytes_new_take(contents, length);
        }
    }
    type = "text/html";
    return g_bytes_new_static("", 0);
}

void answer(WebKitURISchemeRequest* request, gpointer) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    const char* type = nullptr;
    GBytes* body = body_for(path ? path : "/", type);
    const auto size = static_cast<gint64>(g_bytes_get_size(body));
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    g_bytes_unref(body);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
    webkit_uri_scheme_response_set_content_type(response, type);
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    if (std::strcmp(type, "text/html") == 0)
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
    bool sandbox = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-sandbox") == 0) sandbox = false;
        if (std::strcmp(argv[i], "--page") == 0 && i + 1 < argc) page_folder = argv[++i];
    }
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
