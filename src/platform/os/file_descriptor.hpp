#pragma once

#include "platform/error/error.hpp"

#include <filesystem>
#include <span>
#include <string_view>

namespace corvellan::platform {

// Owns one open file descriptor and closes it when it goes away. Move-only; a moved-from or
// default owner holds none. Failures carry the system's error text.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int descriptor) noexcept : descriptor_(descriptor) {}
    FileDescriptor(FileDescriptor&& other) noexcept;
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor();

    // Opens an existing file for reading, retrying an interrupted open.
    static Result<FileDescriptor> open_for_reading(const std::filesystem::path& path);

    [[nodiscard]] int get() const { return descriptor_; }
    [[nodiscard]] bool is_open() const { return descriptor_ >= 0; }

    // Writes all of it, resuming after interrupted and partial writes. A failed write leaves
    // exactly what was written before it.
    Result<void> write_all(std::span<const std::byte> bytes);
    Result<void> write_all(std::string_view bytes) { return write_all(std::as_bytes(std::span(bytes))); }
    // Closes now, reporting a failed close (where a delayed write error shows); holds none after.
    Result<void> close();

private:
    int descriptor_ = -1;
};

} // namespace corvellan::platform
