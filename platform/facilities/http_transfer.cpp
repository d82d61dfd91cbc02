/*
 * Performs one HTTP or HTTPS exchange with libcurl and follows redirects by hand instead of
 * letting libcurl follow them. perform_http first checks the method and headers, then loops once
 * per hop. Each hop's URL is normalized and checked against the scope before the transfer starts.
 * A fresh Exchange collects that hop's body, status text and headers through the three callbacks,
 * and a redirect status supplies the next hop's URL. Between hops the request may become a
 * bodiless GET, and it loses its credential headers when the origin changes.
 */
#include "facilities/http_transfer.h"

#include "facilities/url_pattern.h"
#include "facilities/utf8.h"

#include <curl/curl.h>

#include <cctype>
#include <memory>
#include <mutex>

namespace kavri::platform::facilities {
namespace {

struct EasyCloser {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct SlistCloser {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct UrlCloser {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// curl_global_init must run once before any other libcurl call and is not thread-safe, so
// call_once guards it; both public entry points call this first.
void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// ASCII case-insensitive comparison of header names; lengths must match, so "Cookie" equals
// "cookie" but not "cookies".
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
}

std::string trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
    return std::string(s);
}

// Per-hop state that the write, header and progress callbacks share through their user pointer; a
// new one is built for each hop, so nothing from an earlier response reaches the returned one.
struct Exchange {
    const std::atomic<bool>* cancelled;
    std::size_t max_body;
    bool too_large = false;
    std::string body;
    std::string status_text;
    HeaderList headers;
};

// Appends data until the body would pass max_body. Returning fewer bytes than given makes libcurl
// fail the transfer, and too_large lets perform_http report the size instead. With a limit of 10,
// chunks of 6 then 5 stop at the second, keeping 6 bytes.
size_t on_body(char* data, size_t size, size_t n, void* user) {
    auto* x = static_cast<Exchange*>(user);
    const size_t len = size * n;
    if (x->body.size() + len > x->max_body) {
        x->too_large = true;
        return 0;
    }
    x->body.append(data, len);
    return len;
}

size_t on_header(char* data, size_t size, size_t n, void* user) {
    auto* x = static_cast<Exchange*>(user);
    const size_t len = size * n;
    std::string_view line(data, len);
    if (line.rfind("HTTP/", 0) == 0) {
        // A new status line (after 100 Continue, say): the headers before it are not this response's.
        x->headers.clear();
        // The reason phrase is everything after the second space: "HTTP/1.1 404 Not Found" gives
        // "Not Found", while "HTTP/2 200" has one space and gives an empty text.
        const auto sp1 = line.find(' ');
        const auto sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
        x->status_text = sp2 == std::string_view::npos ? std::string() : to_valid_utf8(trim(line.substr(sp2 + 1)));
        return len;
    }
    // Lines without a colon, such as the blank line that ends the block, are skipped, as is one
    // starting with a colon.
    const auto colon = line.find(':');
    if (colon != std::string_view::npos && colon > 0) {
        x->headers.emplace_back(to_valid_utf8(trim(line.substr(0, colon))), to_valid_utf8(trim(line.substr(colon + 1))));
    }
    return len;
}

// A nonzero return makes libcurl abort, so setting cancelled stops a running hop at its next
// progress callback.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Exchange*>(user)->cancelled->load() ? 1 : 0;
}

// scheme://host[:port] of a normalized URL, for telling whether a redirect leaves the origin.
std::string origin_of(const std::string& url) {
    std::unique_ptr<CURLU, UrlCloser> u(curl_url());
    if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return {};
    std::string out;
    for (auto part : {CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT}) {
        char* v = nullptr;
        if (curl_url_get(u.get(), part, &v, part == CURLUPART_PORT ? CURLU_DEFAULT_PORT : 0) == CURLUE_OK && v) {
            out += v;
            out += '|';
        }
        curl_free(v);
    }
    return out;
}

// CR, LF or NUL in a value would end the header line and start another header, so they are
// refused.
bool header_value_ok(std::string_view v) {
    for (unsigned char c : v) {
        if (c == '\r' || c == '\n' || c == '\0') return false;
    }
    return true;
}

// Methods and header names must be non-empty HTTP tokens: printable ASCII with no space and none
// of the listed separators.
bool token_ok(std::string_view t) {
    if (t.empty()) return false;
    for (unsigned char c : t) {
        if (c <= 0x20 || c >= 0x7F) return false;
        if (std::string_view("()<>@,;:\\\"/[]?={}").find(static_cast<char>(c)) != std::string_view::npos) return false;
    }
    return true;
}

}  // namespace

// Parsing without flags means a URL with no scheme fails instead of having one guessed.
std::optional<std::string> normalize_http_url(const std::string& url) {
    global_init();
    std::unique_ptr<CURLU, UrlCloser> u(curl_url());
    if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
    char* scheme = nullptr;
    if (curl_url_get(u.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK || !scheme) return std::nullopt;
    const std::string s = scheme;
    curl_free(scheme);
    if (s != "http" && s != "https") return std::nullopt;
    char* full = nullptr;
    if (curl_url_get(u.get(), CURLUPART_URL, &full, 0) != CURLUE_OK || !full) return std::nullopt;
    std::string out = full;
    curl_free(full);
    return out;
}

std::string scope_refusal(const std::string& url) {
    return "url not allowed on the configured scope: " + to_valid_utf8(url);
}

HttpResponse perform_http(HttpRequest req, const Scope& scope, const std::atomic<bool>& cancelled) {
    global_init();
    if (!token_ok(req.method)) throw HttpError("invalid HTTP method: " + to_valid_utf8(req.method));
    for (const auto& [name, value] : req.headers) {
        if (!token_ok(name)) throw HttpError("invalid header name: " + to_valid_utf8(name));
        if (!header_value_ok(value)) throw HttpError("invalid value for header " + name);
    }
    std::unique_ptr<CURL, EasyCloser> h(curl_easy_init());
    if (!h) throw HttpError("unable to start an HTTP transfer");

    std::string url = req.url;
    for (int hop = 0;; ++hop) {
        auto normal = normalize_http_url(url);
        // The scope sees the same normalized string that libcurl will use, for the first address
        // and for every redirect target.
        if (!normal || !scope_allows_url(scope, *normal)) throw HttpError(scope_refusal(url));
        url = *normal;
        if (cancelled) throw HttpError("request cancelled");

        // Reset clears the previous hop's method, body and headers, so every option is set again
        // below.
        curl_easy_reset(h.get());
        Exchange x{&cancelled, req.max_body};
        char errbuf[CURL_ERROR_SIZE] = {0};
        CURL* c = h.get();
        curl_easy_setopt(c, CURLOPT_URL, url.c_str());
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
        // libcurl must not follow a Location itself, because each target has to pass the scope
        // check at the top of the loop first.
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, 30000L);
        if (req.timeout_ms > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, req.timeout_ms);
        // An empty string accepts every encoding libcurl supports and decodes the body, so
        // max_body limits the decoded size.
        curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &x);
        curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
        curl_easy_setopt(c, CURLOPT_HEADERDATA, &x);
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, &x);

        // POST, PUT and PATCH always send a body, even an empty one; other methods send one only
        // when it has bytes, so a DELETE with a body goes out through POSTFIELDS with a custom
        // method. HEAD never sends one. POSTFIELDS does not copy, so req.body must stay unchanged
        // until the transfer ends.
        const bool has_body = !req.body.empty() || req.method == "POST" || req.method == "PUT" || req.method == "PATCH";
        if (req.method == "HEAD") {
            curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
        } else if (has_body) {
            curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
            curl_easy_setopt(c, CURLOPT_POSTFIELDS, req.body.data());
            if (req.method != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, req.method.c_str());
        } else if (req.method != "GET") {
            curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, req.method.c_str());
        }
        curl_slist* raw = nullptr;
        for (const auto& [name, value] : req.headers) {
            // libcurl drops a header written as "Name:" with nothing after it, so an empty value
            // is written as "Name;", which it sends as an empty header.
            const std::string line = value.empty() ? name + ";" : name + ": " + value;
            raw = curl_slist_append(raw, line.c_str());
        }
        // Removes libcurl's Expect: 100-continue so a body is sent without waiting for the server.
        raw = curl_slist_append(raw, "Expect:");
        std::unique_ptr<curl_slist, SlistCloser> headers(raw);
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

        const CURLcode rc = curl_easy_perform(c);
        // Cancellation and the size limit are checked before the generic text because both surface
        // as libcurl errors.
        if (rc != CURLE_OK) {
            if (cancelled) throw HttpError("request cancelled");
            if (x.too_large) throw HttpError("response body larger than " + std::to_string(req.max_body) + " bytes");
            throw HttpError("error sending request for url (" + url + "): " +
                            to_valid_utf8(errbuf[0] ? errbuf : curl_easy_strerror(rc)));
        }
        long status = 0;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
        char* location = nullptr;
        // Even with following off, this gives the absolute target of the Location header, resolved
        // against this hop's URL.
        curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location);
        const bool redirect = (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) &&
                              location && *location;
        if (!redirect || req.max_redirects <= 0) {
            return HttpResponse{status, std::move(x.status_text), url, std::move(x.headers), std::move(x.body)};
        }
        // With max_redirects 2, hops 0 and 1 follow their redirects and a third redirect at hop 2
        // throws.
        if (hop >= req.max_redirects) throw HttpError("too many redirects (more than " + std::to_string(req.max_redirects) + ")");
        const std::string next = location;
        // 303, and 301/302 after a POST, continue as a GET without a body, as browsers do.
        if ((status == 303 && req.method != "HEAD") || ((status == 301 || status == 302) && req.method == "POST")) {
            req.method = "GET";
            req.body.clear();
            // The content headers describe the dropped body. 307 and 308 keep the method, the body
            // and these headers.
            std::erase_if(req.headers, [](const auto& hd) {
                return iequals(hd.first, "content-type") || iequals(hd.first, "content-length");
            });
        }
        // Credentials stay with the origin they were meant for.
        if (origin_of(next) != origin_of(url)) {
            // req.headers itself is changed, so the credentials stay gone for every later hop,
            // even one that returns to the first origin.
            std::erase_if(req.headers, [](const auto& hd) {
                return iequals(hd.first, "authorization") || iequals(hd.first, "cookie") ||
                       iequals(hd.first, "proxy-authorization");
            });
        }
        url = next;
    }
}

}  // namespace kavri::platform::facilities
