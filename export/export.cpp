#include "export.h"

namespace kavri::exporter {

void export_pdf(ipc::CommandCall call) {
    auto markdown = ipc::string_arg(call.command, "markdown", call);
    if (!markdown.value) return call.reply.reject_text(markdown.error);
    auto path = ipc::string_arg(call.command, "path", call);
    if (!path.value) return call.reply.reject_text(path.error);
    call.reply.reject_text("pdf save failed: not available yet");
}

std::optional<std::string> export_docx(std::string, std::string) {
    return std::string("docx pack failed: not available yet");
}

}  // namespace kavri::exporter
