// Baseline for the host benchmark: a bare WebKitGTK window with the same reply-capable
// script-message channel and nothing else. Prints two figures as JSON on stdout:
// milliseconds from process start to the page's first script, and the mean
// milliseconds of one awaited round trip over 1,000 sequential calls.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

// Milliseconds since this process started, from /proc (the same clock the Kavri figure uses).
double ms_since_process_start() {
    std::ifstream stat("/proc/self/stat");
    std::string line;
    std::getline(stat, line);
    auto close = line.rfind(')');
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    unsigned long long start_ticks = 0;
    for (int i = 3; i <= 22; ++i) {
        rest >> field;
        if (i == 22) start_ticks = std::stoull(field);
    }
    double uptime = 0;
    std::ifstream("/proc/uptime") >> uptime;
    return uptime * 1000.0 - start_ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

const char* kPage = R"HTML(<!doctype html><html><body><script type="module">
const h = window.webkit.messageHandlers.bench;
await h.postMessage('ready');
const n = 1000;
const t0 = performance.now();
for (let i = 0; i < n; i++) await h.postMessage('{"cmd":"ping"}');
const per = (performance.now() - t0) / n;
await h.postMessage('done:' + per);
</script></body></html>)HTML";

double g_ready_ms = 0;

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 860);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    g_signal_connect(content, "script-message-with-reply-received::bench",
                     G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer) -> gboolean {
                         gchar* text = jsc_value_to_string(value);
                         std::string msg = text;
                         g_free(text);
                         if (msg == "ready") g_ready_ms = ms_since_process_start();
                         if (msg.rfind("done:", 0) == 0) {
                             std::printf("{\"coldStartMs\": %.1f, \"roundTripMs\": %s}\n", g_ready_ms,
                                         msg.substr(5).c_str());
                             std::fflush(stdout);
                             _exit(0);
                         }
                         JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), "[1,null]");
                         webkit_script_message_reply_return_value(reply, answer);
                         g_object_unref(answer);
                         return TRUE;
                     }),
                     nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "bench", nullptr);
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "http://localhost/");
    gtk_widget_show_all(window);
    gtk_main();
}
