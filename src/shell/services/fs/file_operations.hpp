#pragma once

#include "platform/error/error.hpp"
#include "platform/os/file_descriptor.hpp"
#include "shell/services/resource_table.hpp"

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// What the file service does to paths that have already passed the file scope.
namespace corvellan::shell::files {

// Copies into a temporary file beside `to`, flushes it and only then renames it over `to`, so
// that `to` is either what it was or the whole copy; a failed copy leaves no temporary file. Only
// a regular file is copied, and only a regular file (or nothing) at `to` is replaced.
platform::Result<void> copy_file(const std::filesystem::path& from, const std::filesystem::path& to);

// True when something is there (a dangling link counts as nothing).
platform::Result<bool> exists(const std::filesystem::path& path);

// With `recursive`, the missing folders above it too, and an existing folder is no failure.
platform::Result<void> make_folder(const std::filesystem::path& path, bool recursive, std::optional<mode_t> mode);

// One entry of a folder, as the entry itself is (a link is a link, not what it points to).
struct FolderEntry {
    std::string name;
    bool is_directory = false;
    bool is_file = false;
    bool is_symlink = false;
};
// The entries of a folder, by name.
platform::Result<std::vector<FolderEntry>> read_folder(const std::filesystem::path& path);

// A regular file's bytes; anything else is refused, and a pipe never keeps the reader waiting.
platform::Result<std::string> read_file(const std::filesystem::path& path);

// A text file handed out line by line; a page holds it by its resource id.
class TextLines final : public Resource {
public:
    static platform::Result<std::shared_ptr<TextLines>> open(const std::filesystem::path& path);

    // The next line without its line break ("\n" or "\r\n"), with invalid UTF-8 replaced;
    // nothing once the file is read to its end.
    platform::Result<std::optional<std::string>> next();

private:
    TextLines(std::filesystem::path path, platform::FileDescriptor file)
        : path_(std::move(path)), file_(std::move(file)) {}
    static std::string finished_line(std::string line);

    std::mutex mutex_;
    std::filesystem::path path_;
    // Closed once read to its end.
    platform::FileDescriptor file_;
    // Read but not yet handed out.
    std::string pending_;
};

} // namespace corvellan::shell::files
