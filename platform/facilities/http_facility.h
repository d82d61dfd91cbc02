#pragma once
// The "http" facility: requests from the page, only to addresses its scope allows.
//
// Commands (a request is a resource with a number, rid):
//   fetch             {request: {method?: "GET", url, headers?: [[name, value], ...],
//                      body?: Base64 text | null, timeoutMs?: number, maxRedirects?: number (20)}}
//                     → rid. The URL is checked here, before any connection.
//   fetch_send        {rid} → {status, statusText, url, headers: [[name, value], ...], rid}
//                     once the response head and body have arrived; redirects are followed
//                     here, each new address checked against the scope first.
//   fetch_read_body   {rid} → the response body as Base64 text; the request is then forgotten.
//   fetch_cancel      {rid} → null; a fetch_send under way rejects with "request cancelled".
//   fetch_cancel_body {rid} → null; the response body is dropped unread.
// An address outside the scope rejects with "url not allowed on the configured scope: " + url.

#include "facility.h"

#include <memory>

namespace kavri::platform::facilities {

std::unique_ptr<Facility> make_http_facility();

}  // namespace kavri::platform::facilities
