/*
 * Gives SecretBytes its zero-before-free behaviour and provides the wipe helpers on top of
 * sodium_memzero. Every release path goes through clear(), which wipes the buffer before it is
 * freed: the destructor, move-assignment and an explicit clear() all do this.
 */
#include "credentials/secret_bytes.h"

#include <sodium.h>

#include <cstring>
#include <utility>

namespace kavri::platform::credentials {

void wipe(void* data, std::size_t size) {
    if (data != nullptr && size > 0) sodium_memzero(data, size);
}

void wipe(std::string& text) {
    // Growing to the capacity never reallocates, so this covers every byte the
    // buffer holds, the short-string buffer included.
    text.resize(text.capacity());
    wipe(text.data(), text.size());
    text.clear();
}

// The trailing () value-initializes, so a new buffer starts as all zeros. Size 0 allocates nothing
// and leaves data_ null, which wipe() skips.
SecretBytes::SecretBytes(std::size_t size) : data_(size ? new std::uint8_t[size]() : nullptr), size_(size) {}

SecretBytes::SecretBytes(const void* data, std::size_t size) : SecretBytes(size) {
    if (size) std::memcpy(data_.get(), data, size);
}

// other ends with a null pointer and size 0, so its own destructor later wipes nothing.
SecretBytes::SecretBytes(SecretBytes&& other) noexcept
    : data_(std::move(other.data_)), size_(std::exchange(other.size_, 0)) {}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
    if (this != &other) {
        // Wipes the buffer this object held before it takes over the other's, so the old secret
        // isn't freed unwiped. The self-move guard stops it from wiping its own data.
        clear();
        data_ = std::move(other.data_);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

void SecretBytes::clear() {
    wipe(data_.get(), size_);
    data_.reset();
    size_ = 0;
}

}  // namespace kavri::platform::credentials
