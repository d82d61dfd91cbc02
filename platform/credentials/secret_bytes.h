#pragma once
// A fixed-size byte buffer for secret material. It never grows (so no stray copies
// are left behind by reallocation) and is overwritten with zeros before it is freed.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace kavri::platform::credentials {

// Overwrites size bytes at data with zeros in a way the compiler may not remove.
void wipe(void* data, std::size_t size);
// Overwrites the whole buffer of a string (its capacity, not just its length) with zeros.
void wipe(std::string& text);

class SecretBytes {
public:
    SecretBytes() = default;
    // size zero bytes.
    explicit SecretBytes(std::size_t size);
    // A copy of size bytes at data.
    SecretBytes(const void* data, std::size_t size);
    ~SecretBytes() { clear(); }

    SecretBytes(SecretBytes&& other) noexcept;
    SecretBytes& operator=(SecretBytes&& other) noexcept;
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;

    std::uint8_t* data() { return data_.get(); }
    const std::uint8_t* data() const { return data_.get(); }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    // Wipes and frees the buffer; size becomes zero.
    void clear();

private:
    std::unique_ptr<std::uint8_t[]> data_;
    std::size_t size_ = 0;
};

}  // namespace kavri::platform::credentials
