/*
 * Exercises the dialog facility in two ways: in test builds through the answer queue named by
 * KAVRI_TEST_DIALOG_ANSWERS, where no window appears and each call uses up one line, and through
 * real GTK dialogs that the test itself finds and answers while pumping the main loop. The queue
 * tests also follow each picked path into opened_paths and, with the fs facility, onto disk. Every
 * fixture clears opened_paths before and after its test because the set is process-wide and picks
 * would otherwise carry into the next test. The start-folder rule is tested directly through
 * save_start_folder with plain folders.
 */
#include "facilities/dialog_facility.h"

#include "facilities/fs_facility.h"

#include "facilities/facility_test_support.h"
#include "facilities/page_scripts.h"
#include "system/opened_paths.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <vector>
#include <fstream>
#include <sstream>

namespace kavri::platform::facilities {
namespace {

using testing::call;
using testing::TempDir;
using json = nlohmann::json;

// Reads the bytes straight from disk, bypassing the fs facility and opened_paths, so a test sees
// what a write really changed.
std::string read_file(const std::string& path) {
    std::ostringstream s;
    s << std::ifstream(path, std::ios::binary).rdbuf();
    return s.str();
}

#ifdef KAVRI_AUTOMATION
// The queued answers exist in test builds only.
class DialogQueueTest : public ::testing::Test {
protected:
    // The variable only names the file; each test writes its lines there before its first dialog
    // call.
    void SetUp() override {
        opened_paths::clear_for_tests();
        answers = (dir.path() / "answers.txt").string();
        setenv("KAVRI_TEST_DIALOG_ANSWERS", answers.c_str(), 1);
    }
    // Unsetting it keeps a later test in the same process from answering real dialogs out of this
    // queue.
    void TearDown() override {
        unsetenv("KAVRI_TEST_DIALOG_ANSWERS");
        opened_paths::clear_for_tests();
    }
    TempDir dir;
    std::string answers;
    // Built in the constructor, before SetUp names the answers file.
    std::unique_ptr<Facility> dialog = make_dialog_facility();
};

TEST_F(DialogQueueTest, AnswersComeFromTheQueueInOrderAndOpenUpTheFiles) {
    const std::string a = (dir.path() / "a.kavri.json").string();
    const std::string b = (dir.path() / "b.json").string(), c = (dir.path() / "c.json").string();
    const std::string d = (dir.path() / "d.pdf").string();
    // Eight answers in call order: open gets a, the first save gets cancel, the multiple open gets
    // b and c split at the tab, confirm gets yes, ask gets no, message gets anything, the second
    // multiple open gets a, the last save gets d; the ninth call finds nothing left.
    std::ofstream(answers) << a << "\ncancel\n" << b << "\t" << c << "\nyes\nno\nanything\n" << a << "\n" << d << "\n";
    const json filters = json::array({{{"name", "Kavri Session"}, {"extensions", {"json"}}}});

    auto open = call(*dialog, "open", {{"options", {{"filters", filters}, {"multiple", false}}}});
    ASSERT_TRUE(open.ok) << open.json;
    EXPECT_EQ(open.value(), a);
    EXPECT_EQ(opened_paths::find(a), a);

    // The offered name and filters do not change a queued answer; "cancel" gives JSON null, an
    // answer rather than a rejection.
    auto cancelled = call(*dialog, "save", {{"options", {{"defaultPath", "x.kavri.json"}, {"filters", filters}}}});
    EXPECT_EQ(cancelled.json, "null");

    auto many = call(*dialog, "open", {{"options", {{"multiple", true}}}});
    EXPECT_EQ(many.value(), json::array({b, c}));
    EXPECT_EQ(opened_paths::find(b), b);
    EXPECT_EQ(opened_paths::find(c), c);

    EXPECT_EQ(call(*dialog, "confirm", {{"message", "Sure?"}}).json, "true");
    // "no" is not yes, ok or true, so ask answers false.
    EXPECT_EQ(call(*dialog, "ask", {{"message", "Sure?"}}).json, "false");
    EXPECT_EQ(call(*dialog, "message", {{"message", "Done"}}).json, "null");
    // A single queued path given to a multiple open still comes back as a one-element list.
    auto single_as_list = call(*dialog, "open", {{"options", {{"multiple", true}}}});
    EXPECT_EQ(single_as_list.value(), json::array({a}));

    // Only a save dialog's answer may be written by an export; an opened file may not.
    auto saved = call(*dialog, "save", {{"options", {{"defaultPath", "d.pdf"}}}});
    EXPECT_EQ(saved.value(), d);
    EXPECT_EQ(opened_paths::find(d), d);
    EXPECT_EQ(opened_paths::find_for_saving(d), d);
    EXPECT_FALSE(opened_paths::find_for_saving(a));

    // An empty argument object is valid because options are optional; the rejection is for the
    // empty queue and names its file.
    auto empty = call(*dialog, "save", json::object());
    ASSERT_FALSE(empty.ok);
    EXPECT_EQ(empty.text(), "no queued dialog answer left in " + answers);
}

TEST_F(DialogQueueTest, AFileWhoseNameIsNotUtf8CanBeUsedByTheNameThePageReceives) {
    const std::string raw = (dir.path() / "caf\xE9.json").string();  // Latin-1, as older systems name files
    std::ofstream(raw) << "{\"kavri_version\":1}";
    const std::string other = (dir.path() / "caf\xE8.json").string();
    std::ofstream(other) << "other";
    // Two lines: the open takes the first, the final save the second.
    std::ofstream(answers) << raw << "\n" << raw << "\n";
    auto fs = make_fs_facility();

    auto open = call(*dialog, "open", {{"options", {{"multiple", false}}}});
    ASSERT_TRUE(open.ok) << open.json;
    const std::string shown = open.value();
    EXPECT_EQ(shown, (dir.path() / "caf\xEF\xBF\xBD.json").string());  // U+FFFD in place of the bad byte
    // The page sends back only the shown name, and no file has that name; the fs facility must
    // reach the real bytes of raw through opened_paths.
    auto read = call(*fs, "read_text_file", {{"path", shown}});
    ASSERT_TRUE(read.ok) << read.json;
    EXPECT_EQ(read.value(), "{\"kavri_version\":1}");
    // Writing goes to the picked file itself; its neighbour, which the page would name the same, is untouched.
    ASSERT_TRUE(call(*fs, "write_text_file", {{"path", shown}, {"contents", "new"}}).ok);
    EXPECT_EQ(read_file(raw), "new");
    EXPECT_EQ(read_file(other), "other");
    // Opened, not saved: no export target yet; once the save dialog returns it, it is.
    EXPECT_FALSE(opened_paths::find_for_saving(shown));
    ASSERT_TRUE(call(*dialog, "save", json::object()).ok);
    // find_for_saving maps the shown name to raw itself, the same mapping the read and write above
    // relied on.
    EXPECT_EQ(opened_paths::find_for_saving(shown), raw);
}

TEST_F(DialogQueueTest, BadArgumentsAreRefusedBeforeAnyDialog) {
    std::ofstream(answers) << "/tmp/never.json\n";
    struct Case {
        std::string cmd;
        json args;
        std::string text;
    };
    // A filter without extensions, a non-boolean multiple, a missing message, a non-string title
    // and an unknown command each fail validation before any dialog would take a queue line.
    const std::vector<Case> cases = {
        {"open", {{"options", "x"}}, "invalid args `options` for command `open`: options must be an object"},
        {"save", {{"options", {{"filters", {{{"name", "A"}}}}}}},
         "invalid args `options` for command `save`: each filter needs a name and a list of extensions"},
        {"open", {{"options", {{"multiple", "yes"}}}}, "invalid args `options` for command `open`: multiple must be true or false"},
        {"confirm", json::object(), "invalid args `message` for command `confirm`: command confirm missing required key message"},
        {"message", {{"message", "m"}, {"title", 3}}, "invalid args for command `message`: title must be a string"},
        {"pick_color", json::object(), "Command plugin:dialog|pick_color not found"},
    };
    for (const auto& c : cases) {
        auto a = call(*dialog, c.cmd, c.args);
        ASSERT_FALSE(a.ok) << c.cmd << " " << c.args.dump();
        EXPECT_EQ(a.text(), c.text);
    }
    // none of them used up the queued answer
    EXPECT_EQ(call(*dialog, "open", json::object()).value(), "/tmp/never.json");
}

TEST_F(DialogQueueTest, ASaveOfferedABareNameStartsInTheDocumentsThenInTheFolderLastUsed) {
    const auto docs = dir.path() / "Documents";
    const auto config = dir.path() / "config";
    const auto elsewhere = dir.path() / "elsewhere";
    for (const auto& d : {docs, config, elsewhere}) std::filesystem::create_directories(d);
    // Points the XDG documents folder at docs through a user-dirs.dirs under a private
    // XDG_CONFIG_HOME, so the test does not depend on the user's own folders.
    std::ofstream(config / "user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"" << docs.string() << "\"\n";
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    // GLib caches the special folders, so the cache is reloaded for the new config to take effect.
    g_reload_user_special_dirs_cache();
    const auto gone = dir.path() / "gone";
    std::filesystem::create_directories(gone);
    // Queue trace: the first save takes gone/x.pdf, making gone the last folder; after gone is
    // removed, accept starts in docs and gives docs/report.pdf; the third save takes
    // elsewhere/mine.pdf, so the last accept starts in elsewhere and gives elsewhere/a.docx.
    std::ofstream(answers) << (gone / "x.pdf").string() << "\naccept\n" << (elsewhere / "mine.pdf").string() << "\naccept\n";

    EXPECT_EQ(call(*dialog, "save", {{"options", {{"defaultPath", "x.pdf"}}}}).value(), (gone / "x.pdf").string());
    // The folder last used is gone: the documents folder.
    std::filesystem::remove(gone);
    EXPECT_EQ(call(*dialog, "save", {{"options", {{"defaultPath", "report.pdf"}}}}).value(), (docs / "report.pdf").string());
    EXPECT_EQ(call(*dialog, "save", {{"options", {{"defaultPath", "other.pdf"}}}}).value(), (elsewhere / "mine.pdf").string());
    EXPECT_EQ(call(*dialog, "save", {{"options", {{"defaultPath", "a.docx"}}}}).value(), (elsewhere / "a.docx").string());
    // Restores the environment and GLib's cache so later tests see the previous special folders.
    unsetenv("XDG_CONFIG_HOME");
    g_reload_user_special_dirs_cache();
}

#endif  // KAVRI_AUTOMATION

TEST(DialogStartFolder, TheFolderLastUsedThenTheDocumentsThenHomeWhicheverExists) {
    TempDir dir;
    const std::string last = (dir.path() / "last").string(), docs = (dir.path() / "docs").string(), home = dir.path().string();
    const std::string missing = (dir.path() / "missing").string();
    std::filesystem::create_directories(last);
    std::filesystem::create_directories(docs);
    struct Case {
        std::string last, documents, home, expected;
    };
    // One row per fallback: an existing last wins; an empty or missing last falls to documents; an
    // empty or missing documents falls to home; with home missing too the result is the empty
    // string rather than a folder that does not exist.
    const std::vector<Case> cases = {
        {last, docs, home, last},
        {"", docs, home, docs},
        {missing, docs, home, docs},
        {"", "", home, home},
        {"", missing, home, home},
        {"", "", missing, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(save_start_folder(c.last, c.documents, c.home), c.expected) << c.last << " | " << c.documents << " | " << c.home;
    }
}

TEST(DialogPageScript, ReplacesAlertAndConfirm) {
    auto dialog = make_dialog_facility();
    // page_script must be exactly the shared dialog_page_script() text, and that text must contain
    // the command string plugin:dialog|confirm.
    EXPECT_EQ(dialog->page_script(), std::string(dialog_page_script()));
    EXPECT_NE(dialog->page_script().find("plugin:dialog|confirm"), std::string::npos);
}

// ---- the real GTK dialogs (need a display: run under scripts/test-env.sh) ----

class GtkDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Unset first so even a test build shows real windows instead of answering from a queue.
        unsetenv("KAVRI_TEST_DIALOG_ANSWERS");
        // gtk_init_check returns false without a display, and the test is then skipped instead of
        // failing.
        if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display (run under scripts/test-env.sh)";
        opened_paths::clear_for_tests();
    }
    void TearDown() override { opened_paths::clear_for_tests(); }

    // Runs the main loop until a dialog of type `type` is shown; returns it.
    template <typename Pred>
    GtkWidget* wait_for_dialog(Pred is_wanted) {
        // Polls up to 2000 times 10 ms, about 20 seconds, draining pending GTK events each round
        // so the dialog can be created and shown; among visible matching toplevels the last in the
        // list wins, and nullptr means none appeared in time.
        for (int i = 0; i < 2000; ++i) {
            while (gtk_events_pending()) gtk_main_iteration();
            GList* all = gtk_window_list_toplevels();
            GtkWidget* found = nullptr;
            for (GList* l = all; l; l = l->next) {
                if (is_wanted(GTK_WIDGET(l->data)) && gtk_widget_get_visible(GTK_WIDGET(l->data))) found = GTK_WIDGET(l->data);
            }
            g_list_free(all);
            if (found) return found;
            g_usleep(10000);
        }
        return nullptr;
    }
    testing::Answer finish(std::future<testing::Answer>& f) {
        // This thread runs the GTK main loop, so events are pumped until the future is ready or
        // about 20 seconds pass; the final wait adds up to 5 seconds and yields timed_out with ok
        // false if still unanswered.
        for (int i = 0; i < 2000 && f.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready; ++i) {
            while (gtk_events_pending()) gtk_main_iteration();
            g_usleep(10000);
        }
        return testing::wait(f, std::chrono::seconds(5));
    }

    TempDir dir;
    std::unique_ptr<Facility> dialog = make_dialog_facility();
};

TEST_F(GtkDialogTest, SaveOffersTheNameAndFiltersAndReturnsTheChosenPath) {
    const json options = {{"title", "Export session"},
                          {"defaultPath", "guide___welcome.kavri.json"},
                          {"filters", json::array({{{"name", "Kavri Session"}, {"extensions", {"json"}}}})}};
    // send, not call: call would block this thread, and with it the GTK events the dialog needs,
    // until its 20-second limit.
    auto pending = testing::send(*dialog, "save", {{"options", options}});
    GtkWidget* w = wait_for_dialog([](GtkWidget* w) { return GTK_IS_FILE_CHOOSER_DIALOG(w); });
    ASSERT_NE(w, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(w);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(w)), "Export session");
    gchar* name = gtk_file_chooser_get_current_name(chooser);
    EXPECT_STREQ(name, "guide___welcome.kavri.json");
    g_free(name);
    // Overwrite confirmation is the save dialog asking before replacing an existing file.
    EXPECT_TRUE(gtk_file_chooser_get_do_overwrite_confirmation(chooser));
    GSList* filters = gtk_file_chooser_list_filters(chooser);
    ASSERT_EQ(g_slist_length(filters), 1u);
    EXPECT_STREQ(gtk_file_filter_get_name(GTK_FILE_FILTER(filters->data)), "Kavri Session");
    g_slist_free(filters);

    // The folder is set and its events processed before Accept, so the expected path is dir plus
    // the offered name.
    gtk_file_chooser_set_current_folder(chooser, dir.path().c_str());
    while (gtk_events_pending()) gtk_main_iteration();
    gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_ACCEPT);
    auto a = finish(pending);
    ASSERT_TRUE(a.ok) << a.json;
    const std::string expected = (dir.path() / "guide___welcome.kavri.json").string();
    EXPECT_EQ(a.value(), expected);
    // Picked by save, the path is both readable and an export target.
    EXPECT_EQ(opened_paths::find(expected), expected);
    EXPECT_EQ(opened_paths::find_for_saving(expected), expected);
}

TEST_F(GtkDialogTest, CancelledOpenAnswersNullAndOpensNothing) {
    auto pending = testing::send(*dialog, "open", {{"options", {{"multiple", false}}}});
    GtkWidget* w = wait_for_dialog([](GtkWidget* w) { return GTK_IS_FILE_CHOOSER_DIALOG(w); });
    ASSERT_NE(w, nullptr);
    gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_CANCEL);
    auto a = finish(pending);
    ASSERT_TRUE(a.ok) << a.json;
    // A cancel answers null, an answer rather than a rejection.
    EXPECT_EQ(a.json, "null");
}

TEST_F(GtkDialogTest, ConfirmShowsTheTextAndAnswersTheButton) {
    // Each pass opens a fresh dialog: OK must answer true and Cancel false.
    for (auto [response, expected] : {std::pair{GTK_RESPONSE_OK, "true"}, std::pair{GTK_RESPONSE_CANCEL, "false"}}) {
        auto pending = testing::send(*dialog, "confirm", {{"message", "Delete this session?"}, {"title", "Kavri"}});
        GtkWidget* w = wait_for_dialog([](GtkWidget* w) { return GTK_IS_MESSAGE_DIALOG(w); });
        ASSERT_NE(w, nullptr);
        gchar* text = nullptr;
        g_object_get(w, "text", &text, nullptr);
        EXPECT_STREQ(text, "Delete this session?");
        g_free(text);
        gtk_dialog_response(GTK_DIALOG(w), response);
        auto a = finish(pending);
        ASSERT_TRUE(a.ok) << a.json;
        EXPECT_EQ(a.json, expected);
    }
}

}  // namespace
}  // namespace kavri::platform::facilities
