#pragma once

#include "platform/error/error.hpp"

#include <filesystem>
#include <string_view>

namespace corvellan::platform {

// A new, uniquely named folder inside the system's temporary folder, removed with everything in it
// when its owner lets it go. Removal errors are ignored: nothing can be done about them then.
class TemporaryFolder {
public:
    // Fails with the system's error text when the folder cannot be made.
    static Result<TemporaryFolder> create(std::string_view prefix = "corvellan-");
    // The same inside `parent`, which must exist.
    static Result<TemporaryFolder> create_in(const std::filesystem::path& parent, std::string_view prefix);

    TemporaryFolder(TemporaryFolder&& other) noexcept;
    TemporaryFolder& operator=(TemporaryFolder&& other) noexcept;
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    ~TemporaryFolder();

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    // Removes the folder now; later calls and the destructor do nothing.
    void remove();

private:
    explicit TemporaryFolder(std::filesystem::path path) : path_(std::move(path)) {}
    std::filesystem::path path_;
};

} // namespace corvellan::platform
