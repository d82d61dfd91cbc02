// The window closes while work queued for it from another thread (a page from the
// browser extension: show the window, deliver the event) is still on its way. The
// program must end cleanly, touching neither the destroyed window nor its web view.
// Needs a display: run under scripts/test-env.sh.

#include "webview/host.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <future>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace kavri::platform {
namespace {

std::vector<unsigned char> brotli(const std::string& text) {
    std::size_t size = BrotliEncoderMaxCompressedSize(text.size());
    std::vector<unsigned char> out(size);
    BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, text.size(), reinterpret_cast<const std::uint8_t*>(text.data()),
                          &size, out.data());
    out.resize(size);
    return out;
}

// Runs the host in this (child) process; never returns.
[[noreturn]] void run_host_closing_under_queued_work() {
    // A GLib critical (a call on a destroyed widget or view) ends the process with a signal.
    g_log_set_always_fatal(static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_ERROR));
    static const std::vector<unsigned char> index = brotli("<html><body>close</body></html>");
    static const EmbeddedFile files[] = {{"/index.html", index}};
    HostContext ctx;
    ctx.identity = {"Close test", "1.0", "com.kavri.closetest", ""};
    ctx.window.title = "close test";
    ctx.files = files;
    ctx.permissions = [](std::string_view, std::string_view, bool) { return PermissionDecision{true, {}, {}}; };
    Builder builder;
    builder.set_setup([](std::shared_ptr<AppHandle> app) {
        // The main loop waits here until everything below is queued: the close first, then the
        // extension's work. So that work is queued while the window still exists, and runs
        // after the close, in the order it was queued.
        auto queued = std::make_shared<std::promise<void>>();
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer done) -> gboolean {
                static_cast<std::shared_future<void>*>(done)->wait();
                return G_SOURCE_REMOVE;
            },
            new std::shared_future<void>(queued->get_future().share()),
            [](gpointer done) { delete static_cast<std::shared_future<void>*>(done); });
        std::thread([app, queued] {
            g_idle_add_full(
                G_PRIORITY_DEFAULT,
                [](gpointer) -> gboolean {
                    GList* all = gtk_window_list_toplevels();
                    for (GList* l = all; l; l = l->next) gtk_widget_destroy(GTK_WIDGET(l->data));
                    g_list_free(all);
                    return G_SOURCE_REMOVE;
                },
                nullptr, nullptr);
            for (int i = 0; i < 20; ++i) {
                app->emit_raw("kavri://extract", R"({"html":"x","source_url":null,"source_title":null})");
                app->show_and_focus("main");
            }
            queued->set_value();
        }).detach();
    });
    auto built = std::move(builder).build(std::move(ctx));
    if (!std::holds_alternative<std::unique_ptr<Application>>(built)) ::_exit(90);
    std::get<std::unique_ptr<Application>>(built)->run();
    ::_exit(91);
}

TEST(HostClose, WorkQueuedForAClosedWindowIsDropped) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) run_host_closing_under_queued_work();
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "the host ended with signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace kavri::platform
