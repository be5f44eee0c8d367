// The XDG user-dirs file as the page grant's base folders read it: any bytes as the file. A folder
// read is absolute, holds no NUL (the system would cut the path there: another folder than the
// one named) and is not the home folder; lines of other keys and comments change nothing; and a
// line that the desktop's tool writes for the key, appended last, is read back as exactly the
// folder it names, relative to $HOME or absolute.

#include "fuzz_check.hpp"
#include "shell/acl/base_folders.hpp"

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace {

using corvellan::fuzz::require;
namespace stdfs = std::filesystem;

constexpr std::array<std::string_view, 4> keys{"XDG_DOWNLOAD_DIR", "XDG_DOCUMENTS_DIR", "XDG_DESKTOP_DIR",
                                               "XDG_VIDEOS_DIR"};

// The tool's form of a value: in double quotes, with a backslash before each quote and backslash.
CORVELLAN_FUZZ_UNGUIDED std::string tool_quoted(std::string_view value) {
    std::string out = "\"";
    for (char c : value) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view key = keys[data[0] % keys.size()];
    const bool home_relative = (data[0] & 0x80) == 0;
    const auto file = corvellan::fuzz::as_text({data + 1, size - 1});
    const stdfs::path home = "/home/user";

    const auto found = corvellan::shell::parse_user_dir(file, key, home);
    if (found) {
        require(found->is_absolute(), "a folder read is absolute");
        require(found->native().find('\0') == std::string::npos, "a folder read holds no NUL");
        require(found->lexically_normal() != home.lexically_normal(), "the home folder itself means no folder");
    }
    const std::string other = std::string(key == keys[0] ? keys[1] : keys[0]);
    require(corvellan::shell::parse_user_dir(std::string(file) + "\n" + other + "=\"$HOME/elsewhere\"\n", key, home) ==
                found,
            "a line of another key changes nothing");
    require(corvellan::shell::parse_user_dir(std::string(file) + "\n# " + std::string(key) + "=\"$HOME/x\"\n", key,
                                             home) == found,
            "a comment changes nothing");

    // The folder of the appended line: the file's last line, made a name of one line.
    std::string name(file.substr(file.rfind('\n') == std::string_view::npos ? 0 : file.rfind('\n') + 1));
    std::erase(name, '\0');
    std::erase(name, '\r');
    const std::string value = home_relative ? "$HOME/" + name : "/" + name;
    const stdfs::path named = home_relative ? home / stdfs::path(name).relative_path() : stdfs::path("/" + name);
    const std::string line =
        std::string(key) + "=" + (home_relative ? "\"$HOME/" + tool_quoted(name).substr(1) : tool_quoted(value));
    const auto appended = corvellan::shell::parse_user_dir(std::string(file) + "\n" + line + "\n", key, home);
    if (named.lexically_normal() == home.lexically_normal() ||
        (home_relative && stdfs::path(name).relative_path().empty()))
        require(!appended, "a line that names the home folder turns the folder off");
    else
        require(appended == named, "the line the tool writes last reads back as the folder it names");
    return 0;
}
