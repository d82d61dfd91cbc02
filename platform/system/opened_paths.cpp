#include "system/opened_paths.h"

#include <mutex>
#include <unordered_map>

namespace kavri::platform::opened_paths {
namespace {

struct Entry {
    std::string path;  // the file itself
    bool saved = false;  // a save dialog returned it
};

std::mutex mu;
// keyed by the path as the page knows it
std::unordered_map<std::string, Entry>& entries() {
    static std::unordered_map<std::string, Entry> e;
    return e;
}

}  // namespace

void add(const std::string& path, Picked how, const std::string& shown) {
    std::lock_guard lock(mu);
    Entry& e = entries()[shown];
    // Two names that differ only in bytes that are not UTF-8 reach the page as one text:
    // the latest pick is the file that text means from then on.
    if (e.path != path) e.saved = false;
    e.path = path;
    e.saved = e.saved || how == Picked::Save;
}

std::optional<std::string> find(const std::string& shown) {
    std::lock_guard lock(mu);
    auto it = entries().find(shown);
    if (it == entries().end()) return std::nullopt;
    return it->second.path;
}

std::optional<std::string> find_for_saving(const std::string& shown) {
    std::lock_guard lock(mu);
    auto it = entries().find(shown);
    if (it == entries().end() || !it->second.saved) return std::nullopt;
    return it->second.path;
}

void clear_for_tests() {
    std::lock_guard lock(mu);
    entries().clear();
}

}  // namespace kavri::platform::opened_paths
