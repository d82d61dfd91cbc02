#pragma once
// The last step of an update: the verified package takes the running program's place
// and the program starts again.
//
// Linux: the package is the program file itself. It replaces the running program's file
// atomically (a new file in the same folder, same mode, renamed over the old one), then
// the process runs the new file with the arguments it was started with.
// Windows: the package is an installer. It is written to a private temporary folder and
// started in passive mode (it shows its progress and asks nothing, and starts the
// application again when done); the running application then ends.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavri::platform::facilities {

// A folder only the current user can read, created for one download.
// Nothing, with error set, when it cannot be made.
std::optional<std::filesystem::path> make_private_download_dir(std::string& error);

// Writes a new file (which must not exist yet) readable only by the current user.
std::optional<std::string> write_private_file(const std::filesystem::path& path, std::string_view bytes);

struct RunningProgram {
    std::filesystem::path file;     // the program file this process runs from
    std::vector<std::string> args;  // its arguments, the program name first
};

// Where this process runs from, and with which arguments; nothing when unknown.
std::optional<RunningProgram> running_program(std::string& error);

// Linux: replaces program.file with package. Nothing on success, or the reason.
std::optional<std::string> replace_program_file(const std::filesystem::path& file, std::string_view package);

// Starts the updated program and ends this one. Returns only on failure, with the reason.
// Linux: runs program.file with program.args in this process (descriptors are not passed on).
// Windows: starts the installer at installer_path in passive mode, then ends the process.
std::string restart_into_update(const RunningProgram& program, const std::filesystem::path& installer_path);

}  // namespace kavri::platform::facilities
