#pragma once
// Scripts the facilities add to the app's pages (injected before the page's own scripts).
// They reach the host through window.__KAVRI_IPC__.invoke(command, args).

#include <string_view>

namespace kavri::platform::facilities {

// Opener: a primary-button click on a link (target "_blank", or Ctrl or Shift held; neither
// Meta nor Alt) to an http, https, mailto or tel address that no other handler consumed
// opens the address with "plugin:opener|open_url" instead of inside the web view.
std::string_view opener_page_script();

// Dialog: alert(text) becomes "plugin:dialog|message" and confirm(text) becomes
// "plugin:dialog|confirm", whose answer (true or false) arrives as a promise.
std::string_view dialog_page_script();

}  // namespace kavri::platform::facilities
