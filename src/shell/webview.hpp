#pragma once

#include "platform/error/error.hpp"
#include "shell/events/drag_drop_event.hpp"
#include "shell/navigation_policy.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvellan::shell {

// A request that the page makes on one of our own URI schemes.
struct SchemeRequest {
    std::string uri;
    // The path part of the URI as the engine gives it (still percent-encoded).
    std::string path;
    std::string method;
};

struct SchemeResponse {
    int status = 200;
    std::string content_type;
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<std::uint8_t> body;
};

// Answers one request; a failure becomes the engine's load error for that request. Called on the
// UI thread.
using SchemeHandler = std::function<platform::Result<SchemeResponse>(const SchemeRequest&)>;

struct SchemeRegistration {
    std::string scheme;
    SchemeHandler handler;
    // Registered as secure and CORS-enabled, so the page's module scripts load with `crossorigin`.
    bool secure = true;
    bool cors_enabled = true;
};

struct ApplicationInfo {
    std::string name;
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
};

// Whether a navigation may start; asked before anything is requested. UI thread.
using NavigationFilter = std::function<bool(const NavigationRequest&)>;

struct WebViewOptions {
    // Persistent storage of the web view (local storage, caches); never an ephemeral session.
    std::filesystem::path data_dir;
    std::filesystem::path cache_dir;
    std::vector<SchemeRegistration> schemes;
    // Lets a WebDriver client drive this view: the engine allows automation, creates the view as
    // controlled by automation and hands it to the automation session when one starts.
    bool automation = false;
    // How the program presents itself to an automation session.
    ApplicationInfo application;
    bool developer_extras = false;
    // Storage kept in memory only, gone with the view (a window's `incognito`).
    bool ephemeral = false;
    bool javascript = true;
    // Every navigation of the view and its frames passes here; without one, only the program's own
    // origin loads.
    NavigationFilter navigation_filter;
};

// Every callback runs on the UI thread.
using MessageHandler = std::move_only_function<void(std::string message)>;
using DragDropHandler = std::move_only_function<void(const DragDropEvent&)>;
// The script's completion value as JSON text, or the script's failure.
using ScriptResultHandler = std::move_only_function<void(platform::Result<std::string>)>;
using AutomationStartedHandler = std::move_only_function<void()>;

// The web-view engine behind a window. Public functions forward to the engine's private virtual
// ones, so another engine (WebView2 on Windows) slots in beside the WebKitGTK one with a file of
// its own. Every member is called on the UI thread.
class WebView {
public:
    virtual ~WebView() = default;
    WebView(const WebView&) = delete;
    WebView& operator=(const WebView&) = delete;

    void navigate(std::string_view uri) { do_navigate(uri); }
    // The script runs at document start in every page (and frame) loaded from now on.
    void add_document_start_script(std::string_view source) { do_add_document_start_script(source); }
    // The page posts with `window.webkit.messageHandlers.<name>.postMessage(text)` on WebKitGTK;
    // the handler receives the posted value as text (a non-string value arrives as its JSON).
    platform::Result<void> add_message_handler(std::string_view name, MessageHandler handler) {
        return do_add_message_handler(name, std::move(handler));
    }
    // Runs the script in the current page's main frame; `done` may be empty.
    void evaluate_script(std::string_view source, ScriptResultHandler done = {}) {
        do_evaluate_script(source, std::move(done));
    }
    // Files dragged onto the view reach this handler instead of the page.
    void set_drag_drop_handler(DragDropHandler handler) { do_set_drag_drop_handler(std::move(handler)); }
    void on_automation_started(AutomationStartedHandler handler) { do_on_automation_started(std::move(handler)); }
    [[nodiscard]] bool controlled_by_automation() const { return do_controlled_by_automation(); }
    [[nodiscard]] std::string uri() const { return do_uri(); }
    // The stamp of the document now shown: raised each time a page load commits, so what a page
    // started (a call, a listener) can be told apart from what the page after it started. Never 0.
    [[nodiscard]] std::uint64_t document() const { return do_document(); }
    // The engine's own object (WebKitWebView* on WebKitGTK), for engine-specific code in src/shell.
    [[nodiscard]] void* native_view() const { return do_native_view(); }

protected:
    WebView() = default;

private:
    virtual void do_navigate(std::string_view uri) = 0;
    virtual void do_add_document_start_script(std::string_view source) = 0;
    virtual platform::Result<void> do_add_message_handler(std::string_view name, MessageHandler handler) = 0;
    virtual void do_evaluate_script(std::string_view source, ScriptResultHandler done) = 0;
    virtual void do_set_drag_drop_handler(DragDropHandler handler) = 0;
    virtual void do_on_automation_started(AutomationStartedHandler handler) = 0;
    [[nodiscard]] virtual bool do_controlled_by_automation() const = 0;
    [[nodiscard]] virtual std::string do_uri() const = 0;
    [[nodiscard]] virtual std::uint64_t do_document() const = 0;
    [[nodiscard]] virtual void* do_native_view() const = 0;
};

class NativeWindow;

} // namespace corvellan::shell
