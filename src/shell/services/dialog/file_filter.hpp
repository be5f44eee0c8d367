#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvellan::shell::dialog {

// One entry of a file picker's type list: "Video" with "mp4", "mov", ... ("*" for every file).
struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;
    friend bool operator==(const FileFilter&, const FileFilter&) = default;
};

// Whether a file shows under the filter: its name ends in "." and one of the extensions, in any
// letter case ("clip.MP4" under "mp4"), or the filter lists "*".
[[nodiscard]] bool filter_matches(const FileFilter& filter, std::string_view file_name);

} // namespace corvellan::shell::dialog
