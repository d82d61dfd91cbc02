#pragma once
// Checks minisign signatures (Ed25519 through libsodium). Both signature forms are taken:
// the prehashed one ("ED", BLAKE2b-512 of the file signed), which minisign writes by
// default, and the legacy one ("Ed", the file itself signed). The trusted comment's
// global signature is checked too, so the comment cannot be swapped.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kavri::platform::facilities {

struct MinisignPublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

// Reads a public key file's text ("untrusted comment: ..." then the Base64 key line).
// Nothing when it is not one.
std::optional<MinisignPublicKey> parse_minisign_public_key(std::string_view file_text);

// Reads a public key given as the Base64 of the whole key file (the host configuration's form).
std::optional<MinisignPublicKey> parse_minisign_public_key_base64(std::string_view base64_text);

// Checks signature_file (the text of a .minisig file) over data. Answers nothing when the
// signature holds, or the reason it does not.
std::optional<std::string> minisign_verify(const MinisignPublicKey& key, std::string_view signature_file,
                                           std::string_view data);

}  // namespace kavri::platform::facilities
