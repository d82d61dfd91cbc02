// Baseline for the host benchmark: a bare WebKitGTK window with a reply-capable
// script-message channel ("bench", answering every message with "[1,null]") and a
// page that does nothing but mark when its module script ran. It is driven through
// WebDriver exactly like Kavri (started with --automation), so both figures carry
// the same automation overhead.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>

namespace {

// The mark is named as in the app, so one measurement reads both; a module script runs once the
// document is parsed, so the mark shows when the script ran.
const char* kPage = R"HTML(<!doctype html><html><head><title>bare</title></head><body>
<div id="app" data-mounted="true"></div>
<script type="module">performance.mark('kavri:mounted')</script>
</body></html>)HTML";

// Global so that the captureless create-web-view callback can return it.
WebKitWebView* g_view = nullptr;

}  // namespace

int main(int argc, char** argv) {
    bool automation = false;
    // Scans every argument for the flag before gtk_init sees the command line.
    for (int i = 1; i < argc; ++i) automation = automation || std::strcmp(argv[i], "--automation") == 0;
    gtk_init(&argc, &argv);

    WebKitWebContext* context = webkit_web_context_new();
    // Without the flag the context refuses automation, so the WebDriver figures only exist when
    // started with --automation.
    if (automation) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started",
                         G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
                             // Every view WebDriver asks for is the one window's view, so the
                             // driver works on the page loaded below instead of a fresh one.
                             g_signal_connect(session, "create-web-view",
                                              G_CALLBACK(+[](WebKitAutomationSession*, gpointer) { return g_view; }),
                                              nullptr);
                         }),
                         nullptr);
    }
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // The "::bench" detail matches the handler name registered below; the content of each message
    // is ignored and "[1,null]" comes back as a string. Returning TRUE tells WebKit the reply is
    // being answered.
    g_signal_connect(content, "script-message-with-reply-received::bench",
                     G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer) -> gboolean {
                         JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), "[1,null]");
                         webkit_script_message_reply_return_value(reply, answer);
                         // The local reference is dropped once the value has been handed to the
                         // reply.
                         g_object_unref(answer);
                         return TRUE;
                     }),
                     nullptr);
    // A null world name puts the handler in the page's default script world, where the page's own
    // scripts run.
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "bench", nullptr);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 860);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    // The context, content manager and automation flag are construction properties, so they are
    // passed to g_object_new.
    g_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                          content, "is-controlled-by-automation", automation, nullptr));
    // A script's window.close destroys the window, whose destroy handler ends gtk_main and so the
    // process.
    g_signal_connect(g_view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer w) { gtk_widget_destroy(GTK_WIDGET(w)); }),
                     window);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(g_view));
    // The page is given an http base URI.
    webkit_web_view_load_html(g_view, kPage, "http://localhost/");
    gtk_widget_show_all(window);
    gtk_main();
}
