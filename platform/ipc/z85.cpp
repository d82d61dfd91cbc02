/*
 * Converts between bytes and Z85 text. Each 4-byte group, read big-endian as one 32-bit number,
 * becomes 5 base-85 digits from kAlphabet, most significant first. Decoding maps characters back
 * to digits through kIndex, a reverse table built at compile time.
 */
#include "ipc/z85.h"

#include <array>
#include <stdexcept>

namespace kavri::ipc {
namespace {

constexpr char kAlphabet[] =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

// Characters outside the alphabet keep -1, which z85_decode refuses.
constexpr std::array<int, 256> make_index() {
    std::array<int, 256> idx{};
    for (auto& v : idx) v = -1;
    for (int i = 0; i < 85; ++i) idx[static_cast<unsigned char>(kAlphabet[i])] = i;
    return idx;
}
constexpr auto kIndex = make_index();

}  // namespace

std::string z85_encode(std::span<const std::byte> data) {
    if (data.size() % 4 != 0) throw std::invalid_argument("z85: size must be a multiple of 4");
    std::string out;
    out.reserve(data.size() / 4 * 5);
    for (std::size_t i = 0; i < data.size(); i += 4) {
        std::uint32_t v = 0;
        for (std::size_t j = 0; j < 4; ++j) v = (v << 8) | std::to_integer<std::uint32_t>(data[i + j]);
        char group[5];
        // Filling from the last slot backwards puts the most significant digit first; 85^5 exceeds
        // 2^32, so five digits always hold a group.
        for (int j = 4; j >= 0; --j) {
            group[j] = kAlphabet[v % 85];
            v /= 85;
        }
        out.append(group, 5);
    }
    return out;
}

std::optional<std::vector<std::byte>> z85_decode(std::string_view text) {
    if (text.size() % 5 != 0) return std::nullopt;
    std::vector<std::byte> out;
    out.reserve(text.size() / 5 * 4);
    for (std::size_t i = 0; i < text.size(); i += 5) {
        std::uint64_t v = 0;
        for (std::size_t j = 0; j < 5; ++j) {
            int d = kIndex[static_cast<unsigned char>(text[i + j])];
            if (d < 0) return std::nullopt;
            v = v * 85 + static_cast<std::uint64_t>(d);
        }
        // Five digits can reach 85^5 - 1 = 4437053124, above 2^32 - 1, so such groups are refused;
        // the 64-bit accumulator holds them without wrapping.
        if (v > 0xffffffffULL) return std::nullopt;
        for (int j = 3; j >= 0; --j) out.push_back(static_cast<std::byte>((v >> (8 * j)) & 0xff));
    }
    return out;
}

}  // namespace kavri::ipc
