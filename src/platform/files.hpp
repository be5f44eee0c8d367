#pragma once

#include "platform/error.hpp"

#include <cstdint>
#include <filesystem>
#include <span>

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
    PartialFile(int descriptor, std::filesystem::path temporary, std::filesystem::path final_path)
        : descriptor_(descriptor), temporary_(std::move(temporary)), final_(std::move(final_path)) {}
    void abandon();

    int descriptor_ = -1;
    std::filesystem::path temporary_;
    std::filesystem::path final_;
};

// Deletes a file; a folder at the path is not removed and fails. Fails with the system's error text.
Result<void> remove_file(const std::filesystem::path& path);

} // namespace corvellan::platform
