#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace corvellan::shell {

// The folders that file allow-list patterns start from ("$APPDATA/**" and the like).
enum class BaseFolder { AppData, AppLocalData, Download, Document, Desktop, Video };

// "APPDATA" -> AppData, and so on; nothing for a name we do not know.
[[nodiscard]] std::optional<BaseFolder> base_folder_from_name(std::string_view name);

// Where a base folder lies right now; nothing when it cannot be determined, and then no pattern
// that starts from it matches anything.
using BaseFolderLocator = std::function<std::optional<std::filesystem::path>(BaseFolder)>;

// The platform's folders for an application identifier, read afresh at every call: the data
// folders joined with the identifier, and the user's Downloads, Documents, desktop and Videos
// folders.
[[nodiscard]] BaseFolderLocator system_base_folders(std::string identifier);

// One folder of an XDG user-dirs file ("XDG_DOWNLOAD_DIR" and the like) as the desktop's
// xdg-user-dirs tool writes it: "$HOME/relative" or an absolute path in double quotes, with
// backslash escapes; the last such line wins. A folder set to the home folder itself means the
// folder is turned off, and gives nothing, as does a missing key. A malformed line (a value that
// does not close, or holds a NUL) counts as no line.
[[nodiscard]] std::optional<std::filesystem::path> parse_user_dir(std::string_view file_text, std::string_view key,
                                                                  const std::filesystem::path& home);

} // namespace corvellan::shell
