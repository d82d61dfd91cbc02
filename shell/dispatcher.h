#pragma once
// The application's own commands: every page call whose name has no "plugin:" prefix.

#include "ipc/call.h"

namespace kavri::shell {

// Runs the named command synchronously and answers call.reply exactly once
// (export_pdf answers it itself). Returns false, answering nothing, when the name
// is not one of get_platform (platform::kOsName), set_secret, get_secret,
// delete_secret, export_pdf, export_docx; the host then rejects with
// "Command {command} not found".
bool invoke_handler(ipc::CommandCall call);

}  // namespace kavri::shell
