#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace corvellan::testing {

// A private, uniquely named folder for one test, removed with its contents at the end.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "corvellan-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a scratch folder");
        // The canonical form, so that paths compare equal to what the program derives from them.
        path_ = std::filesystem::canonical(pattern);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

    // Makes `relative` (and the folders above it) and gives its full path.
    std::filesystem::path make_folder(const std::filesystem::path& relative) const {
        auto full = path_ / relative;
        std::filesystem::create_directories(full);
        return full;
    }
    // Writes a file (and the folders above it) and gives its full path.
    std::filesystem::path write_file(const std::filesystem::path& relative, std::string_view content = "") const {
        auto full = path_ / relative;
        std::filesystem::create_directories(full.parent_path());
        std::ofstream(full, std::ios::binary) << content;
        return full;
    }

private:
    std::filesystem::path path_;
};

} // namespace corvellan::testing
