#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace corvellan::platform {

// A growable byte buffer on the C heap. A large buffer lives in a memory mapping of its own there,
// which realloc grows by remapping rather than copying, so growing never holds the content twice
// and reserved but unwritten space costs no resident memory.
class ByteBuffer {
public:
    ByteBuffer() = default;
    ByteBuffer(ByteBuffer&& other) noexcept;
    ByteBuffer& operator=(ByteBuffer&& other) noexcept;
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;
    ~ByteBuffer();

    // False when the memory cannot be had; the buffer is unchanged then.
    bool reserve(std::size_t capacity);
    bool append(std::string_view bytes);

    [[nodiscard]] std::span<const std::uint8_t> bytes() const { return {data_, size_}; }
    [[nodiscard]] std::size_t size() const { return size_; }

private:
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

} // namespace corvellan::platform
