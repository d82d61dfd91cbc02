#include "system/opened_paths.h"

#include <mutex>
#include <unordered_set>

namespace kavri::platform::opened_paths {
namespace {
std::mutex mu;
std::unordered_set<std::string>& set() {
    static std::unordered_set<std::string> s;
    return s;
}
}  // namespace

void add(const std::string& path) {
    std::lock_guard lock(mu);
    set().insert(path);
}

bool contains(const std::string& path) {
    std::lock_guard lock(mu);
    return set().count(path) != 0;
}

void clear_for_tests() {
    std::lock_guard lock(mu);
    set().clear();
}

}  // namespace kavri::platform::opened_paths
