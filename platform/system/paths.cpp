/*
 * Each directory is a per-user base folder taken from the environment, with the identifier
 * appended. On POSIX the XDG variable counts only when it holds an absolute path; otherwise the
 * result is HOME plus the usual relative folder, and /tmp when HOME is unset or empty. On Windows
 * it is the named variable, or the current directory.
 */
#include "system/paths.h"

#include <cstdlib>
#include <string>

namespace kavri::platform {
namespace {

std::filesystem::path base(const char* xdg_var, const char* home_rel, const char* win_var) {
#if defined(_WIN32)
    (void)xdg_var;
    (void)home_rel;
    if (const char* v = std::getenv(win_var); v && *v) return v;
    return ".";
#else
    (void)win_var;
    if (const char* v = std::getenv(xdg_var); v && *v && v[0] == '/') return v;
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : "/tmp") / home_rel;
#endif
}

}  // namespace

std::filesystem::path config_dir(std::string_view id) {
    return base("XDG_CONFIG_HOME", ".config", "APPDATA") / std::string(id);
}
std::filesystem::path data_dir(std::string_view id) {
    return base("XDG_DATA_HOME", ".local/share", "LOCALAPPDATA") / std::string(id);
}
std::filesystem::path cache_dir(std::string_view id) {
    // On Windows this uses the same LOCALAPPDATA base as data_dir, so both give the same directory
    // for one identifier.
    return base("XDG_CACHE_HOME", ".cache", "LOCALAPPDATA") / std::string(id);
}

}  // namespace kavri::platform
