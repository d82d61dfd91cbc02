// Checks the updater's readers on arbitrary input: the release description, semantic
// versions and minisign keys and signatures. None may crash, and what they accept must
// hold together.
#include "facilities/minisign.h"
#include "facilities/semver.h"
#include "facilities/update_release.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace f = kavri::platform::facilities;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string in(reinterpret_cast<const char*>(data), size);

    if (auto v = f::parse_semver(in)) {
        if (f::compare_semver(*v, *v) != 0) std::abort();
        auto again = f::parse_semver(in);
        if (!again || f::compare_semver(*v, *again) != 0) std::abort();
    }

    auto release = f::parse_release(in);
    if (auto* r = std::get_if<f::Release>(&release)) {
        if (!f::parse_semver(r->version)) std::abort();
        (void)f::release_package(*r, f::update_platform_key());
    }

    // The first part as a key file, the rest as a signature over a fixed text.
    const auto cut = in.find('\x00');
    const std::string key_text = in.substr(0, cut);
    const std::string sig_text = cut == std::string::npos ? std::string() : in.substr(cut + 1);
    f::MinisignPublicKey key;
    if (auto k = f::parse_minisign_public_key(key_text)) key = *k;
    if (!f::minisign_verify(key, sig_text, "package").has_value()) {
        // Without a key that parsed, the key is all zeros, and nothing may verify under it.
        if (!f::parse_minisign_public_key(key_text)) std::abort();
    }
    (void)f::parse_minisign_public_key_base64(in);
    (void)f::is_https_url(in);
    return 0;
}
