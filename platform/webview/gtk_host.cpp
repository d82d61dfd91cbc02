// The host on Linux: a GTK 3 window with a WebKitGTK web view.

#include "webview/host.h"

#include "ipc/call_record.h"
#include "ipc/json_text.h"
#include "system/fatal.h"
#include "system/os_name.h"
#include "system/paths.h"
#include "webview/assets.h"
#include "webview/channel_script.h"
#include "webview/host_core.h"
#include "webview/renderer_choice.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <unistd.h>

namespace kavri::platform {
namespace {

constexpr std::string_view kScheme = "app";
constexpr std::string_view kOrigin = "app://localhost";

std::atomic<bool> g_automation{false};

// Runs fn on the main loop; at once when already on the main thread.
void on_main(std::function<void()> fn) {
    auto* boxed = new std::function<void()>(std::move(fn));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

bool is_app_uri(std::string_view uri) {
    return uri.size() > kOrigin.size() && uri.substr(0, kOrigin.size()) == kOrigin && uri[kOrigin.size()] == '/';
}

// The window icon: the page icon scaled to 32 x 32.
GdkPixbuf* serve_icon(const HostContext& ctx) {
    auto png = kavri::platform::serve(ctx, "/favicon.png");
    if (!png || png->content_type != "image/png") return nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!loader) return nullptr;
    GdkPixbuf* icon = nullptr;
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png->body.data()), png->body.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
        if (GdkPixbuf* full = gdk_pixbuf_loader_get_pixbuf(loader))
            icon = gdk_pixbuf_scale_simple(full, 32, 32, GDK_INTERP_BILINEAR);
    }
    g_object_unref(loader);
    return icon;
}

}  // namespace

void set_automation_requested(bool requested) {
#if defined(KAVRI_AUTOMATION)
    g_automation = requested;
#else
    (void)requested;
#endif
}

// Everything the running application owns. Lives until the process ends.
struct Application::Impl : std::enable_shared_from_this<Application::Impl> {
    explicit Impl(std::unique_ptr<HostCore> built) : core(std::move(built)), ctx(core->context()) {}

    std::unique_ptr<HostCore> core;  // the facilities, the channel key and the routing of calls
    const HostContext& ctx;          // the core's

    GtkApplication* gtk_app = nullptr;
    WebKitWebContext* web_context = nullptr;
    WebKitUserContentManager* content = nullptr;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    bool setup_done = false;
    // Closing waits for the page to finish the writes it has queued (see ask_page_before_close).
    bool close_asked = false;
    bool close_ready = false;
    // Replies of dropped calls are kept so they are never answered.
    std::vector<WebKitScriptMessageReply*> dropped;

    void create_window();
    void on_message(JSCValue* value, WebKitScriptMessageReply* reply);
    void serve(WebKitURISchemeRequest* request);
    void emit_raw(const std::string& event, std::string payload_json);
    void show_and_focus(const std::string& label);
    bool ask_page_before_close();
    void close_now();
};

namespace {

// The AppHandle given to the setup step: forwards to the main loop.
class MainLoopHandle : public AppHandle {
public:
    explicit MainLoopHandle(Application::Impl* app) : app_(app) {}
    void emit(const std::string& event, const nlohmann::json& payload) override { emit_raw(event, payload.dump()); }
    void emit_raw(const std::string& event, std::string payload_json) override {
        auto* app = app_;
        on_main([app, event, payload = std::move(payload_json)]() mutable { app->emit_raw(event, std::move(payload)); });
    }
    void show_and_focus(const std::string& label) override {
        auto* app = app_;
        on_main([app, label] { app->show_and_focus(label); });
    }

private:
    Application::Impl* app_;  // lives for the whole process
};

}  // namespace

std::variant<std::unique_ptr<Application>, std::string> Builder::build(HostContext ctx) && {
    auto core = HostCore::create(std::move(*state_), std::move(ctx));
    if (auto* err = std::get_if<std::string>(&core)) return std::move(*err);
    auto impl = std::make_unique<Application::Impl>(std::get<std::unique_ptr<HostCore>>(std::move(core)));
    impl->core->attach_facilities(std::make_shared<MainLoopHandle>(impl.get()));

    if (!gtk_init_check(nullptr, nullptr)) return std::string("cannot open the display");
    g_set_prgname(impl->ctx.identity.identifier.c_str());
    g_set_application_name(impl->ctx.identity.product_name.c_str());

    const auto& id = impl->ctx.identity.identifier;
    auto data = data_dir(id).string();
    auto cache = cache_dir(id).string();
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    impl->web_context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    webkit_web_context_set_cache_model(impl->web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

    WebKitSecurityManager* security = webkit_web_context_get_security_manager(impl->web_context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme.data());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme.data());
    webkit_web_context_register_uri_scheme(
        impl->web_context, kScheme.data(),
        [](WebKitURISchemeRequest* request, gpointer self) { static_cast<Application::Impl*>(self)->serve(request); },
        impl.get(), nullptr);

    // The channel and the facilities' scripts run in the app's top frame only.
    impl->content = webkit_user_content_manager_new();
    const gchar* allow[] = {"app://localhost/*", nullptr};
    auto add_script = [&](const std::string& source) {
        WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
        webkit_user_content_manager_add_script(impl->content, script);
        webkit_user_script_unref(script);
    };
    add_script(channel_script(kOsName, impl->core->key()));
    for (const auto& s : impl->core->page_scripts()) add_script(s);
    g_signal_connect(impl->content, "script-message-with-reply-received::kavri",
                     G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer self) -> gboolean {
                         static_cast<Application::Impl*>(self)->on_message(value, reply);
                         return TRUE;
                     }),
                     impl.get());
    webkit_user_content_manager_register_script_message_handler_with_reply(impl->content, kChannelHandlerName.data(),
                                                                           nullptr);

#if defined(KAVRI_AUTOMATION)
    if (g_automation) {
        webkit_web_context_set_automation_allowed(impl->web_context, TRUE);
        g_signal_connect(impl->web_context, "automation-started",
                         G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
                             auto* info = webkit_application_info_new();
                             webkit_application_info_set_name(info, "Kavri");
                             webkit_application_info_set_version(info, 1, 0, 7);
                             webkit_automation_session_set_application_info(session, info);
                             webkit_application_info_unref(info);
                             g_signal_connect(session, "create-web-view",
                                              G_CALLBACK(+[](WebKitAutomationSession*, gpointer me) -> WebKitWebView* {
                                                  auto* app = static_cast<Application::Impl*>(me);
                                                  if (!app->view) app->create_window();
                                                  return app->view;
                                              }),
                                              self);
                         }),
                         impl.get());
    }
#endif

    impl->gtk_app = gtk_application_new(id.c_str(), G_APPLICATION_NON_UNIQUE);
    g_signal_connect(impl->gtk_app, "activate", G_CALLBACK(+[](GtkApplication*, gpointer self) {
                         auto* app = static_cast<Application::Impl*>(self);
                         if (app->setup_done) return;
                         if (!app->view) app->create_window();
                         app->setup_done = true;
                         if (const auto& setup = app->core->setup()) setup(std::make_shared<MainLoopHandle>(app));
                     }),
                     impl.get());
    return std::make_unique<Application>(std::move(impl));
}

void Application::Impl::create_window() {
    window = gtk_application_window_new(gtk_app);
    if (!window) fatal("Failed to setup app: cannot create the window");
    gtk_window_set_title(GTK_WINDOW(window), ctx.window.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), ctx.window.width, ctx.window.height);
    gtk_window_set_focus_on_map(GTK_WINDOW(window), ctx.window.focus_on_create);
    if (GdkPixbuf* icon = serve_icon(ctx)) {
        gtk_window_set_icon(GTK_WINDOW(window), icon);
        g_object_unref(icon);
    }

    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                                        content, "is-controlled-by-automation", g_automation ? TRUE : FALSE,
                                        nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_javascript(settings, TRUE);
    webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
    if (draw_without_acceleration(std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER"), device_names("/dev/dri")))
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
#if defined(KAVRI_AUTOMATION)
    webkit_settings_set_enable_developer_extras(settings, TRUE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
#endif

    // The page never leaves the app's origin and opens no window of its own.
    g_signal_connect(view, "decide-policy",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer) -> gboolean {
                         if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
                             webkit_policy_decision_ignore(decision);
                             return TRUE;
                         }
                         if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
                             auto* action = webkit_navigation_policy_decision_get_navigation_action(
                                 WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                             const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                             std::string_view u = uri ? uri : "";
                             if (!is_app_uri(u) && u != "about:blank") {
                                 // The address is the page's to know, not the log's.
                                 std::cerr << "[kavri] refused a navigation away from the app's page\n";
                                 webkit_policy_decision_ignore(decision);
                                 return TRUE;
                             }
                         }
                         return FALSE;
                     }),
                     nullptr);
    g_signal_connect(view, "create",
                     G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* { return nullptr; }),
                     nullptr);

    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    // The page may still hold writes it has not sent (they run one after the other): the
    // window stays until it has sent them, or for a bounded time.
    g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                         return static_cast<Application::Impl*>(self)->ask_page_before_close() ? TRUE : FALSE;
                     }),
                     this);
    // Closing the window destroys it and its view while work for them (an event to deliver,
    // a request to show the window) may still be queued on the main loop: forget both then.
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                         auto* app = static_cast<Application::Impl*>(self);
                         app->window = nullptr;
                         app->view = nullptr;
                     }),
                     this);
    std::string start = std::string(kOrigin) + "/" + ctx.window.start_page;
    webkit_web_view_load_uri(view, start.c_str());
    gtk_widget_show_all(window);
}

void Application::Impl::serve(WebKitURISchemeRequest* request) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto file = kavri::platform::serve(ctx, path ? path : "/");
    if (!file) {
        GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
        webkit_uri_scheme_request_finish_error(request, err);
        g_error_free(err);
        return;
    }
    auto* body = new std::string(std::move(file->body));
    const auto size = static_cast<gint64>(body->size());
    GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                               [](gpointer p) { delete static_cast<std::string*>(p); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, file->content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", file->content_type.c_str());
    if (file->is_html)
        soup_message_headers_append(headers, "Content-Security-Policy", policy_for_page(ctx, file->path).c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

void Application::Impl::on_message(JSCValue* value, WebKitScriptMessageReply* reply) {
    // Calls are taken only while the view shows the app's own page. The message
    // does not say which frame sent it: frames are kept out by the page's policy
    // (no foreign frames) and by the run's key, which only the top frame's
    // channel script holds.
    const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
    const bool app_origin = uri && is_app_uri(uri);
    if (!app_origin || !jsc_value_is_string(value)) {
        std::cerr << "[kavri] dropped a command call from outside the app's page\n";
        dropped.push_back(webkit_script_message_reply_ref(reply));
        return;
    }
    gchar* raw = jsc_value_to_string(value);
    std::string text = ipc::replace_lone_surrogate_escapes(raw);
    // A call may carry a secret (set_secret): no copy of its text outlives the parse.
    explicit_bzero(raw, std::strlen(raw));
    g_free(raw);
    ipc::CallRecord record = ipc::read_call_record(text, core->key());
    explicit_bzero(text.data(), text.size());
    if (record.kind == ipc::CallRecord::Kind::Dropped) {
        // The key value is never written out: it would hand the secret to whoever reads the log.
        std::cerr << "[kavri] dropped a command call whose channel key does not match this run's key\n";
        dropped.push_back(webkit_script_message_reply_ref(reply));
        return;
    }

    JSCContext* js = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
    WebKitScriptMessageReply* held = webkit_script_message_reply_ref(reply);
    ipc::Reply to_page([js, held](bool ok, std::string json) {
        on_main([js, held, ok, json = std::move(json)]() mutable {
            std::string envelope = std::string(ok ? "[1," : "[0,") + json + "]";
            JSCValue* answer = jsc_value_new_string(js, envelope.c_str());
            // An answer may carry a secret (get_secret): wipe our copies once it is handed over.
            explicit_bzero(json.data(), json.size());
            explicit_bzero(envelope.data(), envelope.size());
            webkit_script_message_reply_return_value(held, answer);
            g_object_unref(answer);
            webkit_script_message_reply_unref(held);
            g_object_unref(js);
        });
    });
    // This runs inside a GLib signal handler: the core lets nothing escape it.
    core->answer(std::move(record), std::move(to_page), app_origin,
                 [this](const std::string& event, std::string payload_json) { emit_raw(event, std::move(payload_json)); });
}

void Application::Impl::emit_raw(const std::string& event, std::string payload_json) {
    if (!view) return;
    std::string script = event_delivery_script(event, payload_json);
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

namespace {
// The page's own answer to "may the window close?": it resolves once the writes it has
// queued are done. A page without it (an error page, a page still loading) closes at once.
constexpr const char kBeforeCloseBody[] =
    "return typeof window.__kavriBeforeClose === 'function' ? await window.__kavriBeforeClose() : null;";
// A page that never answers does not keep the window open longer than this.
constexpr guint kBeforeCloseLimitSeconds = 10;
}  // namespace

// True when the close is held back until the page has answered.
bool Application::Impl::ask_page_before_close() {
    if (close_ready || !view) return false;
    if (close_asked) return true;
    close_asked = true;
    webkit_web_view_call_async_javascript_function(
        view, kBeforeCloseBody, -1, nullptr, nullptr, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer self) {
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result,
                                                                                  &error);
            if (value) g_object_unref(value);
            if (error) g_error_free(error);
            static_cast<Application::Impl*>(self)->close_now();
        },
        this);
    g_timeout_add_seconds(kBeforeCloseLimitSeconds, +[](gpointer self) -> gboolean {
        static_cast<Application::Impl*>(self)->close_now();
        return G_SOURCE_REMOVE;
    }, this);
    return true;
}

void Application::Impl::close_now() {
    if (close_ready) return;
    close_ready = true;
    if (window) gtk_widget_destroy(window);
}

void Application::Impl::show_and_focus(const std::string& label) {
    if (label != ctx.window.label || !window) return;
    gtk_widget_show(window);
    gtk_window_deiconify(GTK_WINDOW(window));
    gtk_window_present_with_time(GTK_WINDOW(window), GDK_CURRENT_TIME);
}

Application::Application(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Application::~Application() = default;

void Application::run() {
    int code = g_application_run(G_APPLICATION(impl_->gtk_app), 0, nullptr);
    std::fflush(stdout);
    std::fflush(stderr);
    // Nothing of the program's own runs at exit: threads and handles end with the process.
    _exit(code);
}

}  // namespace kavri::platform
