/*
 * Parses minisign public keys and verifies minisign signatures with libsodium. Both the key and
 * the signature files are split into lines by lines_of and then Base64-decoded. A decoded key is 2
 * algorithm bytes, an 8-byte key id and a 32-byte Ed25519 key. minisign_verify checks the
 * signature's key id against the key, then the file signature, then the global signature over the
 * trusted comment. It returns the first reason it finds to reject.
 */
#include "facilities/minisign.h"

#include "facilities/base64.h"

#include <sodium.h>

#include <cstring>
#include <vector>

namespace kavri::platform::facilities {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

// Splits text into lines ("\n", a "\r" before it dropped). A last line without "\n" counts.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> out;
    // "a\r\nb" gives "a" and "b"; "a\n" gives only "a", because the loop ends once the text is
    // empty; empty text gives no lines.
    while (!text.empty()) {
        auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.push_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return out;
}

bool sodium_ready() {
    // A function-local static runs sodium_init once, even with several threads calling.
    static const bool ok = sodium_init() >= 0;
    return ok;
}

}  // namespace

std::optional<MinisignPublicKey> parse_minisign_public_key(std::string_view file_text) {
    auto lines = lines_of(file_text);
    // An optional comment line, then the key line; blank lines after it are tolerated.
    std::size_t i = 0;
    // Only the first line may be a comment; any non-empty line after the key line rejects the
    // file.
    if (i < lines.size() && lines[i].rfind(kUntrusted, 0) == 0) ++i;
    if (i >= lines.size()) return std::nullopt;
    for (std::size_t j = i + 1; j < lines.size(); ++j)
        if (!lines[j].empty()) return std::nullopt;
    auto raw = base64_decode(lines[i]);
    // 42 bytes are the 2-byte "Ed" tag, 8 id bytes copied to key_id and 32 key bytes copied to
    // key.
    if (!raw || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd') return std::nullopt;
    MinisignPublicKey key;
    std::memcpy(key.key_id.data(), raw->data() + 2, 8);
    std::memcpy(key.key.data(), raw->data() + 10, 32);
    return key;
}

std::optional<MinisignPublicKey> parse_minisign_public_key_base64(std::string_view base64_text) {
    auto text = base64_decode(base64_text);
    if (!text) return std::nullopt;
    return parse_minisign_public_key(*text);
}

std::optional<std::string> minisign_verify(const MinisignPublicKey& key, std::string_view signature_file,
                                           std::string_view data) {
    if (!sodium_ready()) return "the signature library could not start";
    auto lines = lines_of(signature_file);
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    if (lines.size() != 4 || lines[0].rfind(kUntrusted, 0) != 0 || lines[2].rfind(kTrusted, 0) != 0)
        return "the signature is not a minisign signature";

    auto sig = base64_decode(lines[1]);
    // 74 bytes are the 2-byte algorithm tag, the 8-byte key id and the 64-byte Ed25519 signature
    // that starts at offset 10.
    if (!sig || sig->size() != 74) return "the signature is not a minisign signature";
    const bool prehashed = (*sig)[0] == 'E' && (*sig)[1] == 'D';
    const bool legacy = (*sig)[0] == 'E' && (*sig)[1] == 'd';
    if (!prehashed && !legacy) return "the signature uses an unsupported algorithm";
    if (std::memcmp(sig->data() + 2, key.key_id.data(), 8) != 0)
        return "the signature was made with a different key";
    const auto* signature = reinterpret_cast<const unsigned char*>(sig->data() + 10);

    int bad;
    // The prehashed form signs the 64-byte BLAKE2b digest of data rather than data itself.
    if (prehashed) {
        unsigned char digest[crypto_generichash_BYTES_MAX];
        crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                           nullptr, 0);
        bad = crypto_sign_verify_detached(signature, digest, sizeof digest, key.key.data());
    } else {
        bad = crypto_sign_verify_detached(signature, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                                          key.key.data());
    }
    if (bad != 0) return "the signature does not match the file";

    // The global signature covers the file's signature followed by the trusted comment.
    auto global = base64_decode(lines[3]);
    if (!global || global->size() != crypto_sign_BYTES) return "the trusted comment's signature is malformed";
    // Only the text after "trusted comment: " is signed, appended to the 64 signature bytes.
    std::string_view comment = lines[2].substr(kTrusted.size());
    std::string signed_text(sig->data() + 10, 64);
    signed_text.append(comment);
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                    reinterpret_cast<const unsigned char*>(signed_text.data()), signed_text.size(),
                                    key.key.data()) != 0)
        return "the trusted comment's signature does not match";
    return std::nullopt;
}

}  // namespace kavri::platform::facilities
