// The floor that Corvellan's start-up is measured against: the least a WebKitGTK program does to show
// a page of its own under the same rules. One window, one web context with its own storage folders
// and the web-process sandbox, the engine's painting chosen as Corvellan chooses it (on the CPU
// when there is no GPU render node), a custom secure scheme that serves a small page with the same
// Content-Security-Policy header, and one script message from the page. The page's module script
// draws a cyan bar at the top left, the mark that the start-up measurement waits for.
//
//   startup_reference [--no-sandbox] [--page <folder>]
//
// With --page it serves the files of a built page folder instead (Corvellan's own page), under the
// policy Corvellan sends for it: the configured one with the hash of every script file and of the
// page's inline scripts. It answers the page's command channel as little as lets the page reach its
// main layout: FFmpeg is ready, every other call fails. So what the engine spends on that page can
// be told from what the shell spends.
//
// Writes "load-finished" and "message" lines to standard error as they happen.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

constexpr std::string_view scheme = "reference";

// Corvellan's configured policy, word for word, in two halves: the hash sources of a page go at
// the end of script-src, between them.
constexpr std::string_view policy_head =
    "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; script-src 'self'";
constexpr std::string_view policy_tail = "; connect-src 'self'; media-src 'self' blob: data:;";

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
// The policy header of the HTML answers.
std::string policy = std::string(policy_head) + std::string(policy_tail);

std::string sha256_source(std::string_view bytes) {
    GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
    g_checksum_update(checksum, reinterpret_cast<const guchar*>(bytes.data()), static_cast<gssize>(bytes.size()));
    guint8 digest[32];
    gsize length = sizeof digest;
    g_checksum_get_digest(checksum, digest, &length);
    g_checksum_free(checksum);
    gchar* encoded = g_base64_encode(digest, length);
    std::string source = std::string("'sha256-") + encoded + "'";
    g_free(encoded);
    return source;
}

std::string file_text(const std::filesystem::path& path) {
    gchar* contents = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(path.c_str(), &contents, &length, nullptr)) return {};
    std::string text(contents, length);
    g_free(contents);
    return text;
}

// The script sources Corvellan adds for the folder's index.html, in its order: every script file
// by path, then the bodies of the page's inline scripts (a <script> without src whose type, if
// any, runs).
std::string page_script_sources(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> scripts;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const auto extension = entry.path().extension();
        if (entry.is_regular_file() && (extension == ".js" || extension == ".mjs")) scripts.push_back(entry.path());
    }
    std::sort(scripts.begin(), scripts.end(), [&](const auto& a, const auto& b) {
        return std::filesystem::relative(a, folder).generic_string() <
               std::filesystem::relative(b, folder).generic_string();
    });
    std::string sources;
    for (const auto& file : scripts) sources += " " + sha256_source(file_text(file));

    const std::string html = file_text(folder / "index.html");
    std::string folded = html;
    std::transform(folded.begin(), folded.end(), folded.begin(), [](unsigned char c) { return std::tolower(c); });
    for (std::size_t at = folded.find("<script"); at != std::string::npos; at = folded.find("<script", at)) {
        const std::size_t open_end = folded.find('>', at);
        const std::size_t close = folded.find("</script", open_end);
        if (open_end == std::string::npos || close == std::string::npos) break;
        const std::string tag = folded.substr(at, open_end - at);
        const std::size_t type_at = tag.find("type=");
        const bool runs = type_at == std::string::npos || tag.find("module", type_at) != std::string::npos ||
                          tag.find("javascript", type_at) != std::string::npos;
        const bool has_src = tag.find(" src=") != std::string::npos || tag.find("\tsrc=") != std::string::npos ||
                             tag.find("\nsrc=") != std::string::npos;
        if (runs && !has_src) sources += " " + sha256_source(html.substr(open_end + 1, close - open_end - 1));
        at = close;
    }
    return sources;
}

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
        soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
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

// A call of Corvellan's page, {"kind":"call","page":"<token>","id":7,"cmd":"check_ffmpeg",...},
// answered as the program's command channel answers: a "corvellan:ipc" event on window whose detail
// is the JSON text of {"kind":"answer","page":...,"id":...,"ok":...}. Only check_ffmpeg succeeds.
void page_call_received(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer view) {
    JSCValue* text = webkit_javascript_result_get_js_value(result);
    gchar* json = jsc_value_to_string(text);
    JSCValue* call = jsc_value_new_from_json(jsc_value_get_context(text), json);
    g_free(json);
    JSCValue* token = jsc_value_object_get_property(call, "page");
    JSCValue* id = jsc_value_object_get_property(call, "id");
    JSCValue* command = jsc_value_object_get_property(call, "cmd");
    gchar* name = jsc_value_to_string(command);
    // JSON texts are JavaScript literals, so the page's own values come back as data, never as script.
    gchar* token_literal = jsc_value_to_json(token, 0);
    gchar* id_literal = jsc_value_to_json(id, 0);
    const std::string outcome =
        std::strcmp(name, "check_ffmpeg") == 0 ? "ok:true,value:true" : "ok:false,error:'not in the reference'";
    const std::string answer_script = std::string("window.dispatchEvent(new CustomEvent('corvellan:ipc',{detail:"
                                                  "JSON.stringify({kind:'answer',page:") +
                                      token_literal + ",id:" + id_literal + "," + outcome + "})}));";
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), answer_script.c_str(), -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
    g_free(id_literal);
    g_free(token_literal);
    g_free(name);
    for (JSCValue* value : {command, id, token, call}) g_object_unref(value);
}

std::string folder(const char* variable, const char* fallback_below_home, const char* leaf) {
    const char* base = std::getenv(variable);
    std::string path = base && *base ? base : std::string(g_get_home_dir()) + "/" + fallback_below_home;
    return path + "/startup-reference/" + leaf;
}

// Without a GPU the engine's GL painting is software-emulated and far slower than its CPU
// painting; Corvellan then asks for the latter, and so does the reference, so that the two paint
// alike. A value already in the environment stands.
void choose_engine_painting() {
    std::error_code error;
    for (std::filesystem::directory_iterator entry("/dev/dri", error), end; !error && entry != end;
         entry.increment(error)) {
        if (entry->path().filename().string().starts_with("renderD")) return;
    }
    setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
}

} // namespace

int main(int argc, char** argv) {
    bool sandbox = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-sandbox") == 0) sandbox = false;
        if (std::strcmp(argv[i], "--page") == 0 && i + 1 < argc) page_folder = argv[++i];
    }
    choose_engine_painting();
    gtk_init(&argc, &argv);
    if (!page_folder.empty())
        policy = std::string(policy_head) + page_script_sources(page_folder) + std::string(policy_tail);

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
    if (!page_folder.empty()) {
        g_signal_connect(content, "script-message-received::corvellan", G_CALLBACK(page_call_received), view);
        webkit_user_content_manager_register_script_message_handler(content, "corvellan");
    }
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), (std::string(scheme) + "://localhost/index.html").c_str());
    gtk_widget_show_all(window);

    // Ended by the measurement with SIGTERM, as Corvellan is.
    gtk_main();
    g_object_unref(content);
    g_object_unref(context);
    return 0;
}
