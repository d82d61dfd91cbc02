/*
 * Runs one HTTPS GET through libcurl with certificate and host checks, https-only redirects, and
 * stall and size limits, streaming the body to the caller's callbacks. run_update_transfer
 * validates the address and headers, configures the easy handle and hands a Progress record to
 * on_body, which libcurl calls for each chunk. On the first chunk on_body reads the status and
 * reports the start; after that it counts bytes and aborts once max_body is passed. After the
 * transfer, a size abort is reported ahead of the curl error, and an empty 2xx body still gets
 * on_start. libcurl's global setup runs once per process.
 */
#include "facilities/update_transfer.h"

#include "facilities/update_release.h"
#include "facilities/utf8.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace kavri::platform::facilities {
namespace {

// These deleters let unique_ptr free the easy handle and the header list on every exit, including
// the throws below.
struct EasyCloser {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct SlistCloser {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// A name must be non-empty printable ASCII without blanks or a colon, and a value must contain no
// CR, LF or NUL, so one header cannot split into extra request lines.
bool header_ok(std::string_view name, std::string_view value) {
    if (name.empty()) return false;
    for (unsigned char c : name)
        if (c <= 0x20 || c >= 0x7F || c == ':') return false;
    for (unsigned char c : value)
        if (c == '\r' || c == '\n' || c == '\0') return false;
    return true;
}

// Shared between run_update_transfer and on_body through the write callback's user pointer.
// too_large tells the caller that the zero return was a size abort and not a network failure.
struct Progress {
    const UpdateTransfer* transfer;
    CURL* handle;
    bool started = false;
    bool ok_status = false;
    bool too_large = false;
    std::uint64_t received = 0;
};

size_t on_body(char* data, size_t size, size_t n, void* user) {
    auto* p = static_cast<Progress*>(user);
    const size_t len = size * n;
    // The status is read only once, on the first chunk, when the response headers have already
    // arrived.
    if (!p->started) {
        p->started = true;
        long status = 0;
        curl_easy_getinfo(p->handle, CURLINFO_RESPONSE_CODE, &status);
        p->ok_status = status >= 200 && status < 300;
        if (p->ok_status && p->transfer->on_start) {
            curl_off_t length = -1;
            curl_easy_getinfo(p->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
            p->transfer->on_start(length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length))
                                              : std::nullopt);
        }
    }
    if (!p->ok_status) return len;  // an error page: read and dropped
    p->received += len;
    // A max_body of 0 means no limit. With max_body 1048576, chunks adding up to 1048577 bytes set
    // too_large, and returning 0, fewer bytes than were given, makes libcurl abort the transfer.
    if (p->transfer->max_body && p->received > p->transfer->max_body) {
        p->too_large = true;
        return 0;
    }
    if (p->transfer->on_chunk) p->transfer->on_chunk(std::string_view(data, len));
    return len;
}

}  // namespace

long run_update_transfer(const UpdateTransfer& t) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (!is_https_url(t.url)) throw UpdateTransferError("only https addresses are used for updates: " + to_valid_utf8(t.url));

    std::unique_ptr<CURL, EasyCloser> h(curl_easy_init());
    if (!h) throw UpdateTransferError("unable to start an HTTP transfer");
    CURL* c = h.get();
    std::unique_ptr<curl_slist, SlistCloser> headers;
    for (const auto& [name, value] : t.headers) {
        if (!header_ok(name, value)) throw UpdateTransferError("invalid header: " + to_valid_utf8(name));
        curl_slist* next = curl_slist_append(headers.get(), (name + ": " + value).c_str());
        if (!next) throw UpdateTransferError("out of memory");
        // curl_slist_append returns the list's head, which after the first call is the same
        // pointer the unique_ptr already holds. release() comes first so that reset() does not
        // free the list that next still heads.
        headers.release();
        headers.reset(next);
    }

    Progress p{&t, c};
    // libcurl writes into errbuf during the perform, so it must outlive that call. It starts
    // zeroed, so an empty buffer means no detail and the message falls back to curl_easy_strerror.
    char errbuf[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(c, CURLOPT_URL, t.url.c_str());
    // The first request and every redirect are both limited to https, with at most 5 redirects
    // followed.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!t.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, t.ca_file.c_str());
    // NOSIGNAL keeps libcurl from using signals for its timeouts, which matters in a process with
    // several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    // The connection itself must be made within 30 seconds.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, 30000L);
    // A stalled service ends the transfer after a minute without data instead of hanging it.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &p);
    if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

    const CURLcode rc = curl_easy_perform(c);
    // This is checked before rc because the size abort also makes rc fail, and the size message is
    // the more precise one.
    if (p.too_large) throw UpdateTransferError("the download is larger than " + std::to_string(t.max_body) + " bytes");
    if (rc != CURLE_OK)
        throw UpdateTransferError("error sending request for url (" + to_valid_utf8(t.url) + "): " +
                                  to_valid_utf8(errbuf[0] ? errbuf : curl_easy_strerror(rc)));
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // If no chunk arrived, on_body never ran, so the start of a 2xx answer is reported here
    // instead.
    if (!p.started && status >= 200 && status < 300 && t.on_start) {
        // An empty body: the start is still reported.
        curl_off_t length = -1;
        curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        t.on_start(length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length)) : std::nullopt);
    }
    return status;
}

}  // namespace kavri::platform::facilities
