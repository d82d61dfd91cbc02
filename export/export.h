#pragma once
// Document export: Markdown written as an A4 PDF or a DOCX file at a path the user
// picked in the save dialog.

#include "ipc/call.h"

#include <optional>
#include <string>

namespace kavri::exporter {

// Decodes markdown and path from the call with kavri::ipc::string_arg and answers
// call.reply itself (null, or the rejection text).
void export_pdf(ipc::CommandCall call);

// Returns nothing on success, or the error text.
std::optional<std::string> export_docx(std::string markdown, std::string path);

}  // namespace kavri::exporter
