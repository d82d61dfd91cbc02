#include "system/opened_paths.h"

#include <mutex>
#include <unordered_map>

namespace kavri::platform::opened_paths {
namespace {
std::mutex mu;
// path -> whether a save dialog returned it
std::unordered_map<std::string, bool>& set() {
    static std::unordered_map<std::string, bool> s;
    return s;
}
}  // namespace

void add(const std::string& path, Picked how) {
    std::lock_guard lock(mu);
    set()[path] |= how == Picked::Save;
}

bool contains(const std::string& path) {
    std::lock_guard lock(mu);
    return set().count(path) != 0;
}

bool picked_for_saving(const std::string& path) {
    std::lock_guard lock(mu);
    auto it = set().find(path);
    return it != set().end() && it->second;
}

void clear_for_tests() {
    std::lock_guard lock(mu);
    set().clear();
}

}  // namespace kavri::platform::opened_paths
