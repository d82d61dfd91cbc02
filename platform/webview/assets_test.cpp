/*
 * Tests the embedded-file server against a table of real brotli streams. Each test builds the
 * table with sample(), wraps it in a HostContext with context_with(), then calls serve,
 * content_type_for or policy_for_page and compares the result with the expected text. The lookup
 * cases are parameterised, so each request path sits beside the entry that should answer it.
 */
#include "webview/assets.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <deque>

using namespace kavri::platform;

namespace {

// A small table of real brotli streams.
struct Fixture {
    // A deque rather than a vector, because push_back on a deque never moves the existing
    // elements, so the spans stored in files keep pointing at live bytes as more streams are
    // added.
    std::deque<std::vector<unsigned char>> streams;
    std::vector<EmbeddedFile> files;

    void add(std::string_view path, std::string_view body) {
        // Sized by the encoder's worst-case bound plus some slack; n carries the capacity in and
        // the written length out, and the resize trims the buffer to that length.
        std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(body.size()) + 16);
        size_t n = out.size();
        // Quality 11 is brotli's highest and 22 its default window; the stream must decompress to
        // body byte for byte.
        EXPECT_TRUE(BrotliEncoderCompress(11, 22, BROTLI_MODE_GENERIC, body.size(),
                                          reinterpret_cast<const uint8_t*>(body.data()), &n, out.data()));
        out.resize(n);
        streams.push_back(std::move(out));
        // EmbeddedFile holds only views: the path here is a string literal from sample(), and the
        // span refers into streams.
        files.push_back({path, streams.back()});
    }
};

// ctx.files becomes a span over f.files, so the fixture must outlive the context; each test keeps
// f alive beside ctx.
HostContext context_with(const Fixture& f) {
    HostContext ctx;
    ctx.files = f.files;
    ctx.csp = {{"default-src", {"'self'"}}, {"script-src", {"'self'"}}, {"object-src", {"'none'"}}};
    ctx.global_script_hashes = {"'sha256-AAA='", "'sha256-BBB='"};
    // /index.html has an empty hash list and /other.html has one hash, so the policy test covers
    // both cases.
    ctx.page_script_hashes = {{"/index.html", {}}, {"/other.html", {"'sha256-CCC='"}}};
    return ctx;
}

Fixture sample() {
    Fixture f;  // sorted by path, as the build writes it
    f.add("/about.html", "<p>about</p>");
    f.add("/assets/main-abc12345.js", "export const x = 1\n");
    f.add("/docs/index.html", "<p>docs</p>");
    f.add("/favicon.png", "\x89PNG");
    f.add("/index.html", "<!doctype html><div id=app></div>");
    f.add("/other.html", "<script>1</script>");
    return f;
}

}  // namespace

struct LookupCase {
    const char* request;
    const char* served;
};

class Lookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(Lookup, FollowsTheServingOrder) {
    auto f = sample();
    auto ctx = context_with(f);
    auto got = serve(ctx, GetParam().request);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->path, GetParam().served);
}

// /about has no exact entry, so the ".html" form answers it, and /docs is answered by
// "/docs/index.html". An unknown asset name and a path with ".." both fall back to the start page,
// and the query after the favicon is dropped before the lookup.
INSTANTIATE_TEST_SUITE_P(Cases, Lookup,
                         ::testing::Values(LookupCase{"/assets/main-abc12345.js", "/assets/main-abc12345.js"},
                                           LookupCase{"/about", "/about.html"},
                                           LookupCase{"/docs", "/docs/index.html"},
                                           LookupCase{"/", "/index.html"},
                                           LookupCase{"", "/index.html"},
                                           LookupCase{"/assets/main-OLDBUILD.js", "/index.html"},
                                           LookupCase{"/favicon.png?v=2", "/favicon.png"},
                                           LookupCase{"/../etc/passwd", "/index.html"}));

TEST(Serve, DecompressesExactBytesWithTheirType) {
    auto f = sample();
    auto ctx = context_with(f);
    auto js = serve(ctx, "/assets/main-abc12345.js");
    ASSERT_TRUE(js);
    EXPECT_EQ(js->body, "export const x = 1\n");
    EXPECT_EQ(js->content_type, "text/javascript");
    EXPECT_FALSE(js->is_html);
    // A path that matches nothing is still answered with the start page, and it is marked as HTML
    // so that the caller adds the policy header.
    auto page = serve(ctx, "/nothing-here");
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->is_html);
    EXPECT_EQ(page->body, "<!doctype html><div id=app></div>");
}

// These bytes are not a brotli stream, so the only entry cannot be decoded and serve answers
// nothing rather than broken bytes.
TEST(Serve, DamagedStreamIsNotServed) {
    std::vector<unsigned char> junk = {1, 2, 3, 4, 5};
    std::vector<EmbeddedFile> files = {{"/index.html", junk}};
    HostContext ctx;
    ctx.files = files;
    EXPECT_FALSE(serve(ctx, "/"));
}

TEST(ContentType, ByExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"/index.html", "text/html"},      {"/assets/a-1.js", "text/javascript"}, {"/assets/a-1.css", "text/css"},
        {"/favicon.png", "image/png"},     {"/x.svg", "image/svg+xml"},           {"/noext", "application/octet-stream"},
        {"/dir.d/file", "application/octet-stream"}};
    // "/dir.d/file" checks that a dot in a directory name is not taken as the file's extension.
    for (auto [path, type] : cases) EXPECT_EQ(content_type_for(path), type) << path;
}

// The directives keep their order, script-src's own sources come first, then the global hashes,
// then the page's hashes; a page with an empty list gets only the global hashes.
TEST(Policy, ScriptSrcCarriesGlobalAndPageHashesInOrder) {
    auto f = sample();
    auto ctx = context_with(f);
    EXPECT_EQ(policy_for_page(ctx, "/index.html"),
              "default-src 'self'; script-src 'self' 'sha256-AAA=' 'sha256-BBB='; object-src 'none'");
    EXPECT_EQ(policy_for_page(ctx, "/other.html"),
              "default-src 'self'; script-src 'self' 'sha256-AAA=' 'sha256-BBB=' 'sha256-CCC='; object-src 'none'");
}
