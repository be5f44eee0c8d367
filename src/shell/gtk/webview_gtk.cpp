// The WebKitGTK engine: a WebKitWebView inside the window's GtkWindow, with its own web context
// whose storage persists under the application's folders.
#include "shell/gtk/gtk_window_system.hpp"

#include "platform/log/log.hpp"
#include "shell/gtk/gerror_ptr.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/native_window.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <list>

namespace corvellan::shell {
namespace {

constexpr std::string_view shell_log_target = "corvellan_lib::shell";

// Releases GLib-allocated memory; GString_ owns one such string.
struct GFreeDeleter {
    void operator()(void* memory) const { g_free(memory); }
};
using GString_ = std::unique_ptr<char, GFreeDeleter>;

// Undefined or a missing value becomes null. With strings_as_text a string comes back as its raw
// contents (hi rather than "hi"). Everything else is compact JSON, or null when it cannot be
// serialized.
std::string js_value_text(JSCValue* value, bool strings_as_text) {
    if (!value || jsc_value_is_undefined(value)) return "null";
    if (strings_as_text && jsc_value_is_string(value)) return GString_(jsc_value_to_string(value)).get();
    GString_ json(jsc_value_to_json(value, 0));
    return json ? json.get() : "null";
}

// Only URIs that map to local files become paths; others, such as http links, are skipped, and a
// missing list gives no paths.
std::vector<std::filesystem::path> paths_of_uri_list(GtkSelectionData* data) {
    std::vector<std::filesystem::path> paths;
    gchar** uris = gtk_selection_data_get_uris(data);
    if (!uris) return paths;
    for (gchar** uri = uris; *uri; ++uri) {
        if (GString_ file(g_filename_from_uri(*uri, nullptr, nullptr)); file) paths.emplace_back(file.get());
    }
    g_strfreev(uris);
    return paths;
}

class GtkWebView;

// Heap box for one scheme's handler, owned by the web context and deleted by its destroy notifier.
struct SchemeBinding {
    SchemeHandler handler;
};

// One script-message channel; connection is the signal handler id used to disconnect it, and the
// binding's own address is the signal's data.
struct MessageBinding {
    std::string channel;
    MessageHandler handler;
    gulong connection = 0;
};

class GtkWebView final : public WebView {
public:
    // Builds a private web context whose data manager is either ephemeral or rooted at the given
    // data and cache folders. It registers the custom schemes on that context, creates the view
    // with its own user content manager, and adds the view to the window. Signal handlers take
    // this object as data, so the destructor disconnects them.
    GtkWebView(NativeWindow& window, WebViewOptions options)
        : automation_(options.automation), application_(std::move(options.application)),
          navigation_filter_(std::move(options.navigation_filter)) {
        GObjectPtr<WebKitWebsiteDataManager> data_manager(
            options.ephemeral
                ? webkit_website_data_manager_new_ephemeral()
                : webkit_website_data_manager_new("base-data-directory", options.data_dir.c_str(),
                                                  "base-cache-directory", options.cache_dir.c_str(), nullptr));
        context_ = GObjectPtr<WebKitWebContext>(webkit_web_context_new_with_website_data_manager(data_manager.get()));
        webkit_web_context_set_cache_model(context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
        // The web process needs nothing of the file system: the page comes through our scheme.
        webkit_web_context_set_sandbox_enabled(context_.get(), TRUE);

        WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
        // Each handler lives as long as the context; the secure and CORS flags apply to the scheme
        // on this context's security manager only.
        for (SchemeRegistration& scheme : options.schemes) {
            auto* binding = new SchemeBinding{std::move(scheme.handler)};
            webkit_web_context_register_uri_scheme(context_.get(), scheme.scheme.c_str(), answer_scheme_request,
                                                   binding,
                                                   [](gpointer data) { delete static_cast<SchemeBinding*>(data); });
            if (scheme.secure) webkit_security_manager_register_uri_scheme_as_secure(security, scheme.scheme.c_str());
            if (scheme.cors_enabled)
                webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.scheme.c_str());
        }

        // Automation is allowed only when asked for, and automation_started then fills in the
        // session's details.
        if (automation_) {
            webkit_web_context_set_automation_allowed(context_.get(), TRUE);
            g_signal_connect(context_.get(), "automation-started", G_CALLBACK(automation_started), this);
        }

        content_ = GObjectPtr<WebKitUserContentManager>(webkit_user_content_manager_new());
        // Our reference, sunk from the widget's floating one, keeps the view valid for callbacks until
        // we go; the container takes a reference of its own.
        view_ = GObjectPtr<WebKitWebView>(WEBKIT_WEB_VIEW(g_object_ref_sink(
            g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(), "user-content-manager", content_.get(),
                         "is-controlled-by-automation", automation_ ? TRUE : FALSE, nullptr))));
        WebKitSettings* settings = webkit_web_view_get_settings(view_.get());
        webkit_settings_set_enable_developer_extras(settings, options.developer_extras);
        webkit_settings_set_enable_javascript(settings, options.javascript);
        // Clipboard access from scripts and swipe navigation are off whatever the options say.
        webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
        webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);

        g_signal_connect(view_.get(), "load-changed", G_CALLBACK(load_changed), this);
        g_signal_connect(view_.get(), "decide-policy", G_CALLBACK(decide_policy), this);

        // The window's native handle is taken as its GtkWindow, and the view becomes its child.
        auto* toplevel = static_cast<GtkWindow*>(window.native_handle());
        gtk_container_add(GTK_CONTAINER(toplevel), GTK_WIDGET(view_.get()));
        gtk_widget_show(GTK_WIDGET(view_.get()));
    }

    // Every signal that could call back into this object is cut before its members are destroyed.
    ~GtkWebView() override {
        g_signal_handlers_disconnect_by_data(view_.get(), this);
        // The view may outlive us for a moment (its container lets go later): no message may
        // reach a handler that is gone.
        for (const MessageBinding& binding : messages_) {
            webkit_user_content_manager_unregister_script_message_handler(content_.get(), binding.channel.c_str());
            g_signal_handler_disconnect(content_.get(), binding.connection);
        }
        g_signal_handlers_disconnect_by_data(context_.get(), this);
        // A leave still waiting for its idle turn would otherwise run on a destroyed object.
        if (pending_leave_) g_source_remove(pending_leave_);
        // Let go of the view while every other member is still whole: ours may be its last reference.
        view_ = {};
    }

private:
    // Runs the handler synchronously for each request. A failure finishes the request with a
    // not-found error carrying the outermost message. On success, the body vector moves to the
    // heap and is served from memory; the GBytes frees it once the stream lets go.
    static void answer_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
        const auto& binding = *static_cast<SchemeBinding*>(data);
        SchemeRequest incoming;
        incoming.uri = webkit_uri_scheme_request_get_uri(request);
        if (const char* path = webkit_uri_scheme_request_get_path(request)) incoming.path = path;
        if (const char* method = webkit_uri_scheme_request_get_http_method(request)) incoming.method = method;

        platform::Result<SchemeResponse> answer = binding.handler(incoming);
        if (!answer) {
            GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, answer.error().outermost().c_str()));
            webkit_uri_scheme_request_finish_error(request, error.get());
            return;
        }
        SchemeResponse& response = *answer;
        // The size is read here because the move on the next line empties response.body.
        const gsize size = response.body.size();
        auto* body = new std::vector<std::uint8_t>(std::move(response.body));
        GBytes* bytes = g_bytes_new_with_free_func(
            body->data(), size, [](gpointer owned) { delete static_cast<std::vector<std::uint8_t>*>(owned); }, body);
        GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
        g_bytes_unref(bytes);
        GObjectPtr<WebKitURISchemeResponse> reply(
            webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
        webkit_uri_scheme_response_set_status(reply.get(), static_cast<guint>(response.status), nullptr);
        webkit_uri_scheme_response_set_content_type(reply.get(), response.content_type.c_str());
        // The header map replaces every header of the answer, the content type's included: it goes
        // into the map too, or `fetch()` sees none and the engine guesses.
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        for (const auto& [name, value] : response.headers)
            soup_message_headers_append(headers, name.c_str(), value.c_str());
        // An empty content type adds no header, leaving whatever the handler's own headers say.
        if (!response.content_type.empty())
            soup_message_headers_replace(headers, "Content-Type", response.content_type.c_str());
        webkit_uri_scheme_response_set_http_headers(reply.get(), headers);
        webkit_uri_scheme_request_finish_with_response(request, reply.get());
    }

    // Logged at debug level: start-up measurements and the window tests wait on it.
    static void load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
        // Each committed load is a new document, so the stamp changes whenever the page does; the
        // first commit makes it 1.
        if (event == WEBKIT_LOAD_COMMITTED) ++static_cast<GtkWebView*>(data)->document_;
        if (event != WEBKIT_LOAD_FINISHED) return;
        log::debug(shell_log_target, "page loaded: {}", webkit_web_view_get_uri(view));
    }

    // Asked before any navigation of the view or of one of its frames starts, and before a new
    // window opens; what is refused is never requested.
    static gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer data) {
        // Decisions about a received response keep WebKit's default handling.
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
        auto* self = static_cast<GtkWebView*>(data);
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        // A missing URI is checked as an empty string.
        const NavigationRequest request{
            .uri = uri ? uri : "",
            .user_gesture = webkit_navigation_action_is_user_gesture(action) != FALSE,
            .new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION,
        };
        // A filter from the options decides alone; without one, decide_navigation does, and only
        // Load lets the navigation go ahead.
        const bool allowed = self->navigation_filter_ ? self->navigation_filter_(request)
                                                      : decide_navigation(request) == NavigationVerdict::Load;
        if (allowed)
            webkit_policy_decision_use(decision);
        else
            webkit_policy_decision_ignore(decision);
        // TRUE tells WebKit the decision has been made here.
        return TRUE;
    }

    static void automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
        auto* self = static_cast<GtkWebView*>(data);
        WebKitApplicationInfo* info = webkit_application_info_new();
        webkit_application_info_set_name(info, self->application_.name.c_str());
        webkit_application_info_set_version(info, self->application_.major, self->application_.minor,
                                            self->application_.patch);
        webkit_automation_session_set_application_info(session, info);
        webkit_application_info_unref(info);
        // The session drives the window's own view; the shell opens no other. Tied to the view's
        // life, so the connection goes when the view does.
        g_signal_connect_object(session, "create-web-view", G_CALLBACK(+[](WebKitAutomationSession*, gpointer view) {
                                    return WEBKIT_WEB_VIEW(view);
                                }),
                                self->view_.get(), static_cast<GConnectFlags>(0));
        // The caller's handler runs only after the session is set up.
        if (self->automation_handler_) self->automation_handler_();
    }

    static void message_received(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
        auto& binding = *static_cast<MessageBinding*>(data);
        // Strings arrive as their raw text, other values as JSON.
        binding.handler(js_value_text(webkit_javascript_result_get_js_value(result), true));
    }

    // Drag and drop. GTK sends drag-leave right before drag-drop, so a leave is held back for one
    // turn of the loop and dropped when a drop follows.
    void cancel_pending_leave() {
        if (pending_leave_ == 0) return;
        g_source_remove(pending_leave_);
        pending_leave_ = 0;
    }

    // Without a handler, drags are left to WebKit. The first motion of a drag requests the URI
    // list; Enter is reported once it arrives. Later motions report Over at the new position.
    // Every motion offers a copy.
    static gboolean drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
        auto* self = static_cast<GtkWebView*>(data);
        if (!self->drag_handler_) return FALSE;
        self->cancel_pending_leave();
        self->drag_x_ = x;
        self->drag_y_ = y;
        gdk_drag_status(context, GDK_ACTION_COPY, time);
        if (!self->drag_inside_) {
            self->drag_inside_ = true;
            self->awaiting_ = Awaiting::Enter;
            gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
        } else {
            self->drag_handler_(
                DragDropEvent{DragDropEvent::Kind::Over, {}, static_cast<double>(x), static_cast<double>(y)});
        }
        return TRUE;
    }

    static void drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer data) {
        auto* self = static_cast<GtkWebView*>(data);
        // A leave with no earlier enter, or one while a leave is already queued, is ignored.
        if (!self->drag_handler_ || !self->drag_inside_ || self->pending_leave_) return;
        self->pending_leave_ = g_idle_add(
            +[](gpointer me) -> gboolean {
                auto* view = static_cast<GtkWebView*>(me);
                view->pending_leave_ = 0;
                view->drag_inside_ = false;
                if (view->drag_handler_) view->drag_handler_(DragDropEvent{DragDropEvent::Kind::Leave, {}, 0, 0});
                return G_SOURCE_REMOVE;
            },
            self);
    }

    // Cancels the leave GTK sent just before, then requests the data; drag_data_received reports
    // the drop and finishes it.
    static gboolean drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
        auto* self = static_cast<GtkWebView*>(data);
        if (!self->drag_handler_) return FALSE;
        self->cancel_pending_leave();
        self->drag_x_ = x;
        self->drag_y_ = y;
        self->awaiting_ = Awaiting::Drop;
        gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
        return TRUE;
    }

    static void drag_data_received(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint,
                                   guint time, gpointer data) {
        auto* self = static_cast<GtkWebView*>(data);
        // Data that was not requested here passes on to the view's own handling.
        if (!self->drag_handler_ || self->awaiting_ == Awaiting::Nothing) return;
        // Stops the emission so the view's own drop handling does not also act on this data.
        g_signal_stop_emission_by_name(self->view_.get(), "drag-data-received");
        const Awaiting awaited = std::exchange(self->awaiting_, Awaiting::Nothing);
        DragDropEvent event{awaited == Awaiting::Drop ? DragDropEvent::Kind::Drop : DragDropEvent::Kind::Enter,
                            paths_of_uri_list(selection), static_cast<double>(self->drag_x_),
                            static_cast<double>(self->drag_y_)};
        // Only a drop ends the drag: it is finished as a success without deleting the source, and
        // the pointer counts as having left.
        if (awaited == Awaiting::Drop) {
            self->drag_inside_ = false;
            gtk_drag_finish(context, TRUE, FALSE, time);
        }
        // The handler runs last, once the state is reset, so it may start handling a new drag.
        self->drag_handler_(event);
    }

    // The copy gives WebKit a NUL-terminated URI.
    void do_navigate(std::string_view uri) override { webkit_web_view_load_uri(view_.get(), std::string(uri).c_str()); }

    // Scripts go into every frame before the page's own scripts, and stay for every later document
    // of this content manager.
    void do_add_document_start_script(std::string_view source) override {
        WebKitUserScript* script =
            webkit_user_script_new(std::string(source).c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content_.get(), script);
        webkit_user_script_unref(script);
    }

    // A channel name already in use makes registration fail; the connection and binding are then
    // undone, so nothing is left behind.
    platform::Result<void> do_add_message_handler(std::string_view name, MessageHandler handler) override {
        const std::string channel(name);
        auto& binding = messages_.emplace_back(MessageBinding{channel, std::move(handler)});
        // Connected before registering, so that no message can arrive unheard.
        binding.connection = g_signal_connect(content_.get(), ("script-message-received::" + channel).c_str(),
                                              G_CALLBACK(message_received), &binding);
        if (!webkit_user_content_manager_register_script_message_handler(content_.get(), channel.c_str())) {
            g_signal_handler_disconnect(content_.get(), binding.connection);
            messages_.pop_back();
            return platform::fail("a message handler named " + channel + " already exists");
        }
        return {};
    }

    void do_evaluate_script(std::string_view source, ScriptResultHandler done) override {
        // Without a callback the result is still collected; the value and error are taken into
        // owners before the null check so they are released either way.
        auto* pending = done ? new ScriptResultHandler(std::move(done)) : nullptr;
        webkit_web_view_evaluate_javascript(
            view_.get(), source.data(), static_cast<gssize>(source.size()), nullptr, nullptr, nullptr,
            +[](GObject* object, GAsyncResult* result, gpointer data) {
                std::unique_ptr<ScriptResultHandler> callback(static_cast<ScriptResultHandler*>(data));
                GError* raw_error = nullptr;
                JSCValue* value =
                    webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(object), result, &raw_error);
                GErrorPtr error(raw_error);
                GObjectPtr<JSCValue> owned(value);
                if (!callback) return;
                if (error)
                    (*callback)(platform::fail(error_message(error)));
                else
                    (*callback)(js_value_text(value, false));
            },
            pending);
    }

    // Signals are connected once, on the first non-empty handler; later calls only swap the
    // handler, and an empty one makes each drag callback leave the event to WebKit.
    void do_set_drag_drop_handler(DragDropHandler handler) override {
        const bool first = !drag_handler_;
        drag_handler_ = std::move(handler);
        if (!first || !drag_handler_) return;
        g_signal_connect(view_.get(), "drag-motion", G_CALLBACK(drag_motion), this);
        g_signal_connect(view_.get(), "drag-leave", G_CALLBACK(drag_leave), this);
        g_signal_connect(view_.get(), "drag-drop", G_CALLBACK(drag_drop), this);
        g_signal_connect(view_.get(), "drag-data-received", G_CALLBACK(drag_data_received), this);
    }

    void do_on_automation_started(AutomationStartedHandler handler) override {
        automation_handler_ = std::move(handler);
    }
    [[nodiscard]] bool do_controlled_by_automation() const override {
        return webkit_web_view_is_controlled_by_automation(view_.get());
    }
    [[nodiscard]] std::string do_uri() const override {
        const char* uri = webkit_web_view_get_uri(view_.get());
        return uri ? uri : "";
    }
    [[nodiscard]] std::uint64_t do_document() const override { return document_; }
    [[nodiscard]] void* do_native_view() const override { return view_.get(); }

    // What the outstanding data request is for: Enter from a drag's first motion, Drop from a
    // drop.
    enum class Awaiting { Nothing, Enter, Drop };

    bool automation_ = false;
    ApplicationInfo application_;
    NavigationFilter navigation_filter_;
    // Stamps start at 1, so a stamp never equals the 0 of a window that has gone.
    std::uint64_t document_ = 0;
    GObjectPtr<WebKitWebContext> context_;
    GObjectPtr<WebKitUserContentManager> content_;
    GObjectPtr<WebKitWebView> view_;
    AutomationStartedHandler automation_handler_;
    // A list keeps each binding's address stable as others are added, since that address is the
    // signal's data.
    std::list<MessageBinding> messages_;
    DragDropHandler drag_handler_;
    // True from a drag's first motion until its leave or drop.
    bool drag_inside_ = false;
    Awaiting awaiting_ = Awaiting::Nothing;
    int drag_x_ = 0;
    int drag_y_ = 0;
    // Idle source id of the held-back leave, 0 when none is queued.
    guint pending_leave_ = 0;
};

} // namespace

// An ephemeral view needs no folders. Otherwise both folders must be named and are created, with
// missing parents, before the view is built. The first empty or uncreatable folder fails the call.
platform::Result<std::unique_ptr<WebView>> create_webview(NativeWindow& window, WebViewOptions options) {
    std::error_code error;
    if (options.ephemeral) return std::make_unique<GtkWebView>(window, std::move(options));
    for (const auto& folder : {options.data_dir, options.cache_dir}) {
        if (folder.empty()) return platform::fail("the web view needs a data and a cache folder");
        std::filesystem::create_directories(folder, error);
        if (error) {
            return platform::fail(platform::Error::from_system(error).add_context(
                "Failed to create web view storage folder " + folder.string()));
        }
    }
    return std::make_unique<GtkWebView>(window, std::move(options));
}

} // namespace corvellan::shell
