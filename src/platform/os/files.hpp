#pragma once

#include "platform/error/error.hpp"
#include "platform/os/file_descriptor.hpp"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

namespace corvellan::platform {

// A file that is written beside its final path under a temporary name and takes the final name
// only when `commit` succeeds, so that no reader ever finds a partly written file there. An
// abandoned file (never committed, or whose commit failed) is removed.
class PartialFile {
public:
    // Creates the temporary file in the final path's folder. Fails with the system's error text.
    static Result<PartialFile> create(const std::filesystem::path& final_path);

    PartialFile(PartialFile&& other) noexcept;
    PartialFile& operator=(PartialFile&& other) noexcept;
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;
    ~PartialFile();

    // Writes all of it, resuming after interrupted writes. Fails with the system's error text.
    Result<void> write(std::span<const std::uint8_t> bytes);
    // Flushes the content to the disk, gives the file its permissions (executable: runnable by
    // everyone, writable by its owner) and moves it over the final path, replacing what is there.
    Result<void> commit(bool executable);
    // The same with exactly these permission bits.
    Result<void> commit(std::filesystem::perms permissions);

    [[nodiscard]] const std::filesystem::path& temporary_path() const { return temporary_; }

private:
    PartialFile(FileDescriptor descriptor, std::filesystem::path temporary, std::filesystem::path final_path)
        : descriptor_(std::move(descriptor)), temporary_(std::move(temporary)), final_(std::move(final_path)) {}
    void abandon();

    FileDescriptor descriptor_;
    std::filesystem::path temporary_;
    std::filesystem::path final_;
};

// A file written in place from its start: created, or emptied when it exists. What is written goes
// straight to the file, so a failed write leaves exactly what was written before it.
class OutputFile {
public:
    // Fails with the system's error text.
    static Result<OutputFile> create(const std::filesystem::path& path);

    // Writes all of it, resuming after interrupted writes. Fails with the system's error text.
    Result<void> write(std::string_view bytes) { return descriptor_.write_all(bytes); }

private:
    explicit OutputFile(FileDescriptor descriptor) : descriptor_(std::move(descriptor)) {}
    FileDescriptor descriptor_;
};

// Deletes a file; a folder at the path is not removed and fails. Fails with the system's error text.
Result<void> remove_file(const std::filesystem::path& path);

} // namespace corvellan::platform
