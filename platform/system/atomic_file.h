#pragma once
// Writes a whole file so that a reader sees either the old file or the complete
// new one: a temporary file in the same folder, flushed to disk, then renamed
// over the target.

#include <optional>
#include <string>
#include <string_view>

namespace kavri::platform {

struct WriteFailure {
    enum class Stage {
        Create,  // the file could not be created; nothing was written
        Write,   // writing, flushing or replacing failed; the old file is untouched
    };
    Stage stage;
    std::string message;  // the system's error text
};

struct ReplaceOptions {
    // An existing file in a folder where no new file may be created, or that may not be
    // renamed over (another user's file in a shared sticky folder such as /tmp, a mount
    // point), is overwritten in place, without the guarantee above, instead of failing.
    bool overwrite_when_folder_refuses = false;
};

// Creates or replaces the file at path with bytes. A symbolic link is followed and
// its target replaced, keeping the old file's permissions. Something that is not a
// regular file (a device, a pipe) is written in place, since it cannot be replaced.
std::optional<WriteFailure> replace_file(const std::string& path, std::string_view bytes,
                                         ReplaceOptions options = {});

}  // namespace kavri::platform
