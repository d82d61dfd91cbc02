#include "facilities/dialog_facility.h"

#include "facilities/page_scripts.h"
#include "facilities/utf8.h"
#include "system/opened_paths.h"

#include <gtk/gtk.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kavri::platform::facilities {
namespace {

enum class Kind { Open, Save, Message, Ask, Confirm };

struct Filter {
    std::string name;
    std::vector<std::string> extensions;
};

struct Request {
    Kind kind;
    // open and save
    std::string title;
    std::vector<Filter> filters;
    std::string default_path;
    bool multiple = false;
    bool directory = false;
    // message, ask and confirm
    std::string message;
    std::string level = "info";
    std::string ok_label;
    std::string cancel_label;
    ipc::Reply reply;
};

std::optional<std::string> optional_string(const nlohmann::json& obj, const char* key, std::string* error) {
    if (!obj.contains(key) || obj[key].is_null()) return std::nullopt;
    if (!obj[key].is_string()) {
        *error = std::string(key) + " must be a string";
        return std::nullopt;
    }
    return obj[key].get<std::string>();
}

bool optional_bool(const nlohmann::json& obj, const char* key, std::string* error) {
    if (!obj.contains(key) || obj[key].is_null()) return false;
    if (!obj[key].is_boolean()) {
        *error = std::string(key) + " must be true or false";
        return false;
    }
    return obj[key].get<bool>();
}

// Reads the file dialog options; an error text when they are malformed.
std::string parse_file_options(const ipc::CommandCall& call, Request& r) {
    if (!call.args.is_object() || !call.args.contains("options") || call.args["options"].is_null()) return {};
    const auto& o = call.args["options"];
    if (!o.is_object()) return "options must be an object";
    std::string error;
    r.title = optional_string(o, "title", &error).value_or("");
    r.default_path = optional_string(o, "defaultPath", &error).value_or("");
    r.multiple = optional_bool(o, "multiple", &error);
    r.directory = optional_bool(o, "directory", &error);
    if (!error.empty()) return error;
    if (o.contains("filters") && !o["filters"].is_null()) {
        if (!o["filters"].is_array()) return "filters must be a list";
        for (const auto& f : o["filters"]) {
            if (!f.is_object() || !f.contains("name") || !f["name"].is_string() || !f.contains("extensions") ||
                !f["extensions"].is_array()) {
                return "each filter needs a name and a list of extensions";
            }
            Filter filter{f["name"].get<std::string>(), {}};
            for (const auto& e : f["extensions"]) {
                if (!e.is_string()) return "each filter needs a name and a list of extensions";
                filter.extensions.push_back(e.get<std::string>());
            }
            r.filters.push_back(std::move(filter));
        }
    }
    return {};
}

std::string parse_message_options(const ipc::CommandCall& call, Request& r, const std::string& cmd) {
    auto message = ipc::string_arg(cmd, "message", call);
    if (!message.value) return message.error;
    r.message = *message.value;
    std::string error;
    r.title = optional_string(call.args, "title", &error).value_or("");
    r.level = optional_string(call.args, "kind", &error).value_or("info");
    r.ok_label = optional_string(call.args, "okButtonLabel", &error).value_or("");
    r.cancel_label = optional_string(call.args, "cancelButtonLabel", &error).value_or("");
    if (!error.empty()) return "invalid args for command `" + cmd + "`: " + error;
    return {};
}

// The folder of the last file picked in a file dialog during the run.
std::mutex last_folder_mutex;
std::string last_folder;

void remember_folder(const std::string& path) {
    gchar* dir = g_path_get_dirname(path.c_str());
    std::lock_guard<std::mutex> lock(last_folder_mutex);
    last_folder = dir;
    g_free(dir);
}

// Where a save dialog offered a bare name starts: see save_start_folder.
std::string save_folder_now() {
    std::string last;
    {
        std::lock_guard<std::mutex> lock(last_folder_mutex);
        last = last_folder;
    }
    const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
    return save_start_folder(last, documents ? documents : "", g_get_home_dir());
}

// The path a save dialog offers for a bare (or relative) default name: its start
// folder and the name's last part; the default itself when it is absolute.
std::string offered_save_path(const std::string& default_path) {
    if (default_path.empty()) return {};
    if (g_path_is_absolute(default_path.c_str())) return default_path;
    gchar* base = g_path_get_basename(default_path.c_str());
    const std::string folder = save_folder_now();
    gchar* path = g_build_filename(folder.empty() ? "." : folder.c_str(), base, nullptr);
    std::string out = path;
    g_free(base);
    g_free(path);
    return out;
}

void answer_paths(const Request& r, std::vector<std::string> paths) {
    if (!paths.empty()) remember_folder(paths.front());
    const auto how = r.kind == Kind::Save ? opened_paths::Picked::Save : opened_paths::Picked::Open;
    std::vector<std::string> shown;
    for (const auto& p : paths) {
        shown.push_back(to_valid_utf8(p));
        opened_paths::add(p, how, shown.back());
    }
    if (paths.empty()) return r.reply.resolve(nullptr);
    if (r.kind == Kind::Open && r.multiple) return r.reply.resolve(shown);
    r.reply.resolve(shown.front());
}

// ---- the real dialogs, on the GTK main loop ----

GtkWindow* parent_window() {
    GList* all = gtk_window_list_toplevels();
    GtkWindow* active = nullptr;
    GtkWindow* visible = nullptr;
    for (GList* l = all; l; l = l->next) {
        auto* w = GTK_WINDOW(l->data);
        if (gtk_window_get_window_type(w) != GTK_WINDOW_TOPLEVEL || !gtk_widget_get_visible(GTK_WIDGET(w))) continue;
        if (GTK_IS_DIALOG(w)) continue;
        if (gtk_window_is_active(w)) active = w;
        if (!visible) visible = w;
    }
    g_list_free(all);
    return active ? active : visible;
}

// "json" → "*.[jJ][sS][oO][nN]", so the filter ignores the case of the extension.
std::string extension_pattern(const std::string& ext) {
    if (ext == "*" || ext.empty()) return "*";
    std::string p = "*.";
    for (char c : ext) {
        if (g_ascii_isalpha(c)) {
            p += '[';
            p += g_ascii_tolower(c);
            p += g_ascii_toupper(c);
            p += ']';
        } else {
            p += c;
        }
    }
    return p;
}

void apply_default_path(GtkFileChooser* chooser, const Request& r) {
    const std::string& d = r.default_path;
    if (r.kind == Kind::Save && (d.empty() || !g_path_is_absolute(d.c_str()))) {
        // Without a folder of its own, a save starts in the folder last used or the
        // user's documents, never the program's working folder.
        const std::string folder = save_folder_now();
        if (!folder.empty()) gtk_file_chooser_set_current_folder(chooser, folder.c_str());
    }
    if (d.empty()) return;
    if (!g_path_is_absolute(d.c_str())) {
        // A bare name (or a relative path): offer its last part as the file name.
        if (r.kind == Kind::Save) {
            gchar* base = g_path_get_basename(d.c_str());
            gtk_file_chooser_set_current_name(chooser, base);
            g_free(base);
        }
        return;
    }
    if (g_file_test(d.c_str(), G_FILE_TEST_IS_DIR)) {
        gtk_file_chooser_set_current_folder(chooser, d.c_str());
        return;
    }
    gchar* dir = g_path_get_dirname(d.c_str());
    gchar* base = g_path_get_basename(d.c_str());
    if (g_file_test(dir, G_FILE_TEST_IS_DIR)) gtk_file_chooser_set_current_folder(chooser, dir);
    if (r.kind == Kind::Save) {
        gtk_file_chooser_set_current_name(chooser, base);
    } else if (g_file_test(d.c_str(), G_FILE_TEST_EXISTS)) {
        gtk_file_chooser_set_filename(chooser, d.c_str());
    }
    g_free(dir);
    g_free(base);
}

void on_file_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<Request> r(static_cast<Request*>(data));
    std::vector<std::string> paths;
    if (response == GTK_RESPONSE_ACCEPT) {
        GSList* files = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(dialog));
        for (GSList* l = files; l; l = l->next) {
            gchar* path = g_file_get_path(G_FILE(l->data));
            if (path) paths.emplace_back(path);
            g_free(path);
        }
        g_slist_free_full(files, g_object_unref);
    }
    g_object_unref(dialog);
    answer_paths(*r, std::move(paths));
}

void show_file_dialog(std::unique_ptr<Request> r) {
    const bool save = r->kind == Kind::Save;
    const GtkFileChooserAction action = save            ? GTK_FILE_CHOOSER_ACTION_SAVE
                                        : r->directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                       : GTK_FILE_CHOOSER_ACTION_OPEN;
    const char* title = !r->title.empty() ? r->title.c_str()
                        : save            ? "Save File"
                        : r->directory    ? "Select Folder"
                                          : "Open File";
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new(title, parent_window(), action, save ? "_Save" : "_Open", "_Cancel");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (r->kind == Kind::Open) gtk_file_chooser_set_select_multiple(chooser, r->multiple);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    if (!r->directory) {
        for (const auto& f : r->filters) {
            GtkFileFilter* filter = gtk_file_filter_new();
            gtk_file_filter_set_name(filter, to_valid_utf8(f.name).c_str());
            for (const auto& e : f.extensions) gtk_file_filter_add_pattern(filter, extension_pattern(e).c_str());
            gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
        }
    }
    apply_default_path(chooser, *r);
    g_signal_connect(dialog, "response", G_CALLBACK(on_file_response), r.release());
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<Request> r(static_cast<Request*>(data));
    gtk_widget_destroy(GTK_WIDGET(dialog));
    if (r->kind == Kind::Message) return r->reply.resolve(nullptr);
    r->reply.resolve(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES);
}

void show_message_dialog(std::unique_ptr<Request> r) {
    const GtkMessageType type = r->level == "warning" ? GTK_MESSAGE_WARNING
                                : r->level == "error" ? GTK_MESSAGE_ERROR
                                : r->kind == Kind::Message ? GTK_MESSAGE_INFO
                                                           : GTK_MESSAGE_QUESTION;
    GtkWidget* dialog = gtk_message_dialog_new(parent_window(),
                                               static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                               type, GTK_BUTTONS_NONE, "%s", to_valid_utf8(r->message).c_str());
    if (!r->title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), to_valid_utf8(r->title).c_str());
    auto label = [](const std::string& custom, const char* fallback) {
        return custom.empty() ? std::string(fallback) : to_valid_utf8(custom);
    };
    switch (r->kind) {
        case Kind::Ask:
            gtk_dialog_add_button(GTK_DIALOG(dialog), label(r->cancel_label, "_No").c_str(), GTK_RESPONSE_NO);
            gtk_dialog_add_button(GTK_DIALOG(dialog), label(r->ok_label, "_Yes").c_str(), GTK_RESPONSE_YES);
            gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_YES);
            break;
        case Kind::Confirm:
            gtk_dialog_add_button(GTK_DIALOG(dialog), label(r->cancel_label, "_Cancel").c_str(), GTK_RESPONSE_CANCEL);
            gtk_dialog_add_button(GTK_DIALOG(dialog), label(r->ok_label, "_OK").c_str(), GTK_RESPONSE_OK);
            gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
            break;
        default:
            gtk_dialog_add_button(GTK_DIALOG(dialog), label(r->ok_label, "_OK").c_str(), GTK_RESPONSE_OK);
            break;
    }
    g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), r.release());
    gtk_widget_show(dialog);
}

gboolean show_on_main(gpointer data) {
    std::unique_ptr<Request> r(static_cast<Request*>(data));
    try {
        if (r->kind == Kind::Open || r->kind == Kind::Save) show_file_dialog(std::move(r));
        else show_message_dialog(std::move(r));
    } catch (const std::exception& e) {
        if (r) r->reply.reject_text(std::string("unable to show the dialog: ") + e.what());
    }
    return G_SOURCE_REMOVE;
}

class DialogFacility final : public Facility {
public:
    std::string_view name() const override { return "dialog"; }
    std::string page_script() const override { return std::string(dialog_page_script()); }

    void handle(std::string_view cmd, ipc::CommandCall call, const Scope&) override {
        const std::string command(cmd);
        auto r = std::make_unique<Request>();
        std::string error;
        if (cmd == "open" || cmd == "save") {
            r->kind = cmd == "open" ? Kind::Open : Kind::Save;
            error = parse_file_options(call, *r);
            if (!error.empty()) error = "invalid args `options` for command `" + command + "`: " + error;
        } else if (cmd == "message" || cmd == "ask" || cmd == "confirm") {
            r->kind = cmd == "message" ? Kind::Message : cmd == "ask" ? Kind::Ask : Kind::Confirm;
            error = parse_message_options(call, *r, command);
        } else {
            return call.reply.reject_text("Command plugin:dialog|" + command + " not found");
        }
        if (!error.empty()) return call.reply.reject_text(error);
        r->reply = call.reply;
#ifdef KAVRI_AUTOMATION
        if (answer_from_queue(*r)) return;
#endif
        // GTK lives on the main loop; when this runs there already, the dialog opens at once.
        g_main_context_invoke(nullptr, show_on_main, r.release());
    }

private:
#ifdef KAVRI_AUTOMATION
    // Answers from the test queue; false when no queue is configured.
    bool answer_from_queue(const Request& r) {
        const char* file = std::getenv("KAVRI_TEST_DIALOG_ANSWERS");
        if (!file || !*file) return false;
        std::ifstream in(file);
        std::string line;
        std::size_t index = 0;
        const std::size_t wanted = next_answer_++;
        bool found = false;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (index++ == wanted) {
                found = true;
                break;
            }
        }
        if (!found) {
            r.reply.reject_text("no queued dialog answer left in " + to_valid_utf8(file));
            return true;
        }
        switch (r.kind) {
            case Kind::Open:
            case Kind::Save: {
                std::vector<std::string> paths;
                if (r.kind == Kind::Save && line == "accept") {
                    std::string offered = offered_save_path(r.default_path);
                    if (!offered.empty()) paths.push_back(std::move(offered));
                } else if (line != "cancel") {
                    std::size_t start = 0;
                    for (;;) {
                        const auto tab = line.find('\t', start);
                        std::string p = line.substr(start, tab == std::string::npos ? std::string::npos : tab - start);
                        if (!p.empty()) paths.push_back(std::move(p));
                        if (tab == std::string::npos) break;
                        start = tab + 1;
                    }
                }
                answer_paths(r, std::move(paths));
                break;
            }
            case Kind::Message:
                r.reply.resolve(nullptr);
                break;
            default:
                r.reply.resolve(line == "yes" || line == "ok" || line == "true");
                break;
        }
        return true;
    }
    std::atomic<std::size_t> next_answer_{0};
#endif
};

}  // namespace

std::string save_start_folder(const std::string& last, const std::string& documents, const std::string& home) {
    for (const std::string* folder : {&last, &documents, &home}) {
        if (!folder->empty() && g_file_test(folder->c_str(), G_FILE_TEST_IS_DIR)) return *folder;
    }
    return {};
}

std::unique_ptr<Facility> make_dialog_facility() { return std::make_unique<DialogFacility>(); }

}  // namespace kavri::platform::facilities
