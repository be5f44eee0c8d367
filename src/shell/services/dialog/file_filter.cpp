#include "shell/services/dialog/file_filter.hpp"

#include "platform/text/unicode_case.hpp"

#include <algorithm>

namespace corvellan::shell::dialog {

bool filter_matches(const FileFilter& filter, std::string_view file_name) {
    const std::string name = platform::to_lower(file_name);
    return std::ranges::any_of(filter.extensions, [&](const std::string& extension) {
        if (extension == "*") return true;
        if (extension.empty()) return false;
        const std::string ending = "." + platform::to_lower(extension);
        // The whole name being the ending (".mp4") is a hidden file without an extension.
        return name.size() > ending.size() && name.ends_with(ending);
    });
}

} // namespace corvellan::shell::dialog
