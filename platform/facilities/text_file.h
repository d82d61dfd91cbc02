#pragma once
// Reading and replacing whole text files.

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kavri::platform::facilities {

// A failure with the text the call is rejected with.
class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The file's bytes decoded as UTF-8: a leading byte-order mark is dropped and every
// ill-formed sequence becomes U+FFFD. Only a regular file (or a link to one) is read: a
// folder, pipe, device or socket is refused without waiting on it. Throws FileError.
std::string read_text_file(const std::string& path);

// Replaces the file with contents, atomically: the text goes to a temporary file in the same
// folder, which is flushed to disk and then renamed over the old file, so a failed write leaves
// the old file as it was. A symbolic link is followed and its target replaced; an existing
// file keeps its permission bits, a new one gets 0666 less the umask. Throws FileError.
void write_text_file(const std::string& path, std::string_view contents);

}  // namespace kavri::platform::facilities
