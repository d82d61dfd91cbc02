/*
 * Checks the built host record against the embedded front-end and the fixed settings. Script
 * hashes are recomputed from the decompressed files, the start page and icon are served and
 * inspected, the policy text is compared in full, and identity, window and updater values are
 * pinned. Each test builds its own record, so editing one copy cannot affect another test.
 */
#include "host_config.h"

#include "embedded_files.h"
#include "webview/assets.h"

#include <gtest/gtest.h>
#include <sodium.h>

using namespace kavri;

namespace {
// Produces a CSP hash source: the SHA-256 of the bytes, Base64 in the padded original alphabet,
// wrapped as 'sha256-...' with the single quotes included, the form the policy lists.
std::string hash_source(const std::string& bytes) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    // The encoded-length macro leaves room for the terminating NUL, so b64 converts straight to
    // std::string.
    char b64[sodium_base64_ENCODED_LEN(sizeof digest, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    return "'sha256-" + std::string(b64) + "'";
}
}  // namespace

TEST(EmbeddedFiles, EveryScriptHashMatchesItsPlainBytesInPathOrder) {
    auto ctx = config::build_app_context();
    std::vector<std::string> recomputed;
    std::string previous;
    for (const auto& f : ctx.files) {
        // Strict less-than also fails on duplicate paths; the first path is compared with the
        // empty string.
        EXPECT_LT(previous, f.path) << "table must be sorted";
        previous = f.path;
        auto plain = platform::brotli_decompress(f.brotli);
        ASSERT_TRUE(plain) << f.path;
        // Hashes are taken over the plain bytes, not the compressed ones, and only .js files
        // count, in table order, which is the order global_script_hashes must have.
        if (f.path.ends_with(".js")) recomputed.push_back(hash_source(*plain));
    }
    EXPECT_FALSE(recomputed.empty());
    EXPECT_EQ(recomputed, ctx.global_script_hashes);
    // The start page must have an entry that is present but empty, meaning it carries no inline
    // scripts.
    ASSERT_TRUE(ctx.page_script_hashes.count("/index.html"));
    EXPECT_TRUE(ctx.page_script_hashes.at("/index.html").empty());
}

TEST(EmbeddedFiles, StartPageAsBuilt) {
    auto ctx = config::build_app_context();
    // Serving "/" is expected to resolve to the start page, reported as "/index.html".
    auto page = platform::serve(ctx, "/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->path, "/index.html");
    const auto& html = page->body;
    EXPECT_NE(html.find("<html lang=\"en\">"), std::string::npos);
    EXPECT_NE(html.find("<title>Kavri</title>"), std::string::npos);
    EXPECT_NE(html.find("<div id=\"app\"></div>"), std::string::npos);
    EXPECT_NE(html.find("type=\"module\" crossorigin src=\"/assets/"), std::string::npos);
    EXPECT_NE(html.find("rel=\"stylesheet\" crossorigin href=\"/assets/"), std::string::npos);
    EXPECT_NE(html.find("href=\"/favicon.png\""), std::string::npos);
    // No inline script: every script element has a src.
    for (auto pos = html.find("<script"); pos != std::string::npos; pos = html.find("<script", pos + 1))
        EXPECT_NE(html.substr(pos, html.find('>', pos) - pos).find("src="), std::string::npos);
    // The icon is read as a PNG: after the 8-byte signature and the IHDR chunk's length and type,
    // width sits at byte 16, height at byte 20, and byte 25 is the colour type, where 6 means
    // RGBA.
    auto icon = platform::serve(ctx, "/favicon.png");
    ASSERT_TRUE(icon);
    ASSERT_GE(icon->body.size(), 24u);
    // Reads four bytes as a big-endian integer, the byte order PNG uses.
    auto be32 = [&](size_t at) {
        auto b = reinterpret_cast<const unsigned char*>(icon->body.data()) + at;
        return (b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
    };
    EXPECT_EQ(be32(16), 512);
    EXPECT_EQ(be32(20), 512);
    EXPECT_EQ(icon->body[25], 6) << "RGBA";
}

TEST(HostConfig, PolicyText) {
    auto ctx = config::build_app_context();
    // With one known hash in place the whole text is predictable: policy_for_page is expected to
    // append the global hashes to script-src after 'self' and to join the directives with "; ".
    ctx.global_script_hashes = {"'sha256-X='"};
    EXPECT_EQ(platform::policy_for_page(ctx, "/index.html"),
              "default-src 'self'; script-src 'self' 'sha256-X='; style-src 'self' 'unsafe-inline'; "
              "img-src 'self' data: https:; connect-src 'self' ipc: http://ipc.localhost https://api.anthropic.com "
              "https://api.openai.com https://generativelanguage.googleapis.com https://kavri.app "
              "http://localhost:11434 ws://localhost:1420 http://localhost:1420; object-src 'none'; "
              "base-uri 'self'; frame-ancestors 'none'");
}

TEST(HostConfig, IdentityWindowAndFacilitySettings) {
    auto ctx = config::build_app_context();
    EXPECT_EQ(ctx.identity.product_name, "Kavri");
    EXPECT_EQ(ctx.identity.version, "1.0.7");
    EXPECT_EQ(ctx.identity.identifier, "com.kavri.app");
    // The size is in bytes: the description has 44 characters, but its em dash takes three bytes
    // in UTF-8, giving 46.
    EXPECT_EQ(ctx.identity.description.size(), 46u);
    EXPECT_EQ(ctx.window.label, "main");
    EXPECT_EQ(ctx.window.title, "Kavri");
    EXPECT_EQ(ctx.window.width, 1280);
    EXPECT_EQ(ctx.window.height, 860);
    EXPECT_FALSE(ctx.window.focus_on_create);
    EXPECT_EQ(ctx.plugin_settings.at("sql"), nlohmann::json::object());
    const auto& updater = ctx.plugin_settings.at("updater");
    EXPECT_EQ(updater.at("endpoints"), nlohmann::json::array({"https://kavri.app/api/kavri/update-check"}));
    const auto key = updater.at("pubkey").get<std::string>();
    // The key is checked by shape only: 152 Base64 characters give 152 / 4 * 3 = 114 bytes, less
    // one for padding, 113; the first line ends at byte 55, the text opens with minisign's
    // untrusted-comment line and ends with a newline.
    ASSERT_EQ(key.size(), 152u);
    // 128 bytes leaves room for the 113 expected.
    unsigned char text[128];
    size_t len = 0;
    // The null arguments mean no characters are skipped and the end position is not reported; a
    // non-zero return means invalid Base64 or a buffer too small.
    ASSERT_EQ(sodium_base642bin(text, sizeof text, key.data(), key.size(), nullptr, &len, nullptr,
                                sodium_base64_VARIANT_ORIGINAL),
              0);
    ASSERT_EQ(len, 113u);
    std::string lines(reinterpret_cast<char*>(text), len);
    EXPECT_EQ(lines.find('\n'), 55u);
    EXPECT_EQ(lines.rfind("untrusted comment: minisign public key ", 0), 0u);
    EXPECT_EQ(lines.back(), '\n');
}
