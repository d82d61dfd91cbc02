#include "export.h"

#include "system/atomic_file.h"
#include "render.h"
#include "system/opened_paths.h"

#include <exception>

namespace kavri::exporter {
namespace {

// Writes the rendered file to a path the user chose in the save dialog during this
// run. failed_prefix names the stage that writing belongs to in this export.
std::optional<std::string> write_export(const std::string& path, const Rendered& rendered,
                                        std::string_view failed_prefix) {
    if (!rendered.bytes) return rendered.error;
    const std::optional<std::string> file = platform::opened_paths::find_for_saving(path);
    if (!file) return std::string("cannot create file: the path was not chosen in the save dialog");
    const std::optional<platform::WriteFailure> failure =
        platform::replace_file(*file, *rendered.bytes, {.overwrite_when_folder_refuses = true});
    if (!failure) return std::nullopt;
    if (failure->stage == platform::WriteFailure::Stage::Create) return "cannot create file: " + failure->message;
    return std::string(failed_prefix) + failure->message;
}

}  // namespace

void export_pdf(ipc::CommandCall call) {
    // Out of memory (the only thing that throws here) still answers the call.
    try {
        ipc::ArgResult markdown = ipc::string_arg(call.command, "markdown", call);
        if (!markdown.value) return call.reply.reject_text(markdown.error);
        ipc::ArgResult path = ipc::string_arg(call.command, "path", call);
        if (!path.value) return call.reply.reject_text(path.error);

        const std::optional<std::string> error =
            write_export(*path.value, render_pdf(*markdown.value), "pdf save failed: ");
        if (error) return call.reply.reject_text(*error);
        call.reply.resolve(nullptr);
    } catch (const std::exception& e) {
        call.reply.reject_text(std::string("pdf save failed: ") + e.what());
    }
}

std::optional<std::string> export_docx(std::string markdown, std::string path) {
    try {
        return write_export(path, render_docx(markdown), "docx pack failed: ");
    } catch (const std::exception& e) {
        return std::string("docx pack failed: ") + e.what();
    }
}

}  // namespace kavri::exporter
