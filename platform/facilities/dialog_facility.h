#pragma once
// The "dialog" facility: native open, save, message, ask and confirm dialogs (GTK).
//
// Commands:
//   open    {options?: {title?, filters?: [{name, extensions: ["json", ...]}], defaultPath?,
//                       multiple?, directory?}}
//           → the chosen path, a list of paths when multiple, or null when cancelled
//   save    {options?: {title?, filters?, defaultPath?}} → the chosen path or null; asks
//           before replacing an existing file
//   message {message, title?, kind?: "info"|"warning"|"error", okButtonLabel?} → null
//   ask     {message, title?, kind?, okButtonLabel?, cancelButtonLabel?} → true for Yes
//   confirm {message, title?, kind?, okButtonLabel?, cancelButtonLabel?} → true for OK
// Every path open or save returns is added to opened_paths for the rest of the run.
// A save dialog offered a bare file name starts in the folder of the last file
// picked in a file dialog during the run, else in the user's documents folder
// (XDG), else in the home folder.
// The dialogs run on the GTK main loop and answer when the user closes them.
//
// Test builds (KAVRI_AUTOMATION) only: when the environment variable
// KAVRI_TEST_DIALOG_ANSWERS names a file, no dialog is shown; each dialog takes the next
// line of that file as its answer: "cancel" or a path for open and save (several paths of
// a multiple open separated by tabs), "yes"/"ok"/"true" or anything else for ask and
// confirm, any line for message. With no line left the call is rejected. The line
// "accept" answers a save dialog as a user who presses Save at once: the path it
// offers (its start folder and the offered name).

#include "facility.h"

#include <memory>
#include <string>

namespace kavri::platform::facilities {

std::unique_ptr<Facility> make_dialog_facility();

// The folder a save dialog starts in: the first of the run's last folder, the
// documents folder and the home folder that is an existing folder; empty when
// none is.
std::string save_start_folder(const std::string& last, const std::string& documents, const std::string& home);

}  // namespace kavri::platform::facilities
