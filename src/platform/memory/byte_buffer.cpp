/*
 * Owns one block from malloc and realloc through a pointer, a used size and a capacity; moves hand
 * the block over and leave the source empty, and the destructor and move assignment release it
 * with std::free.
 */
#include "platform/memory/byte_buffer.hpp"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace corvellan::platform {

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
    if (this != &other) {
        std::free(data_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

ByteBuffer::~ByteBuffer() { std::free(data_); }

bool ByteBuffer::reserve(std::size_t capacity) {
    // Never shrinks; on a failed realloc the old block is still valid and kept.
    if (capacity <= capacity_) return true;
    void* grown = std::realloc(data_, capacity);
    if (grown == nullptr) return false;
    data_ = static_cast<std::uint8_t*>(grown);
    capacity_ = capacity;
    return true;
}

bool ByteBuffer::append(std::string_view bytes) {
    if (bytes.empty()) return true;
    // capacity_ - size_ is the free space. The needed < size_ test catches size_t wrap-around.
    // Growth first tries double the capacity, then exactly what is needed: capacity 8, size 6,
    // appending 5 needs 11 and reserves 16.
    if (bytes.size() > capacity_ - size_) {
        const std::size_t needed = size_ + bytes.size();
        if (needed < size_) return false;
        const std::size_t doubled = capacity_ > SIZE_MAX / 2 ? SIZE_MAX : capacity_ * 2;
        if (!reserve(doubled > needed ? doubled : needed) && !reserve(needed)) return false;
    }
    std::memcpy(data_ + size_, bytes.data(), bytes.size());
    size_ += bytes.size();
    return true;
}

} // namespace corvellan::platform
