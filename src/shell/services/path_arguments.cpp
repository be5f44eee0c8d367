#include "shell/services/path_arguments.hpp"

#include "lib/contract/arguments.hpp"

namespace corvellan::shell {

std::expected<std::filesystem::path, std::string> read_path_argument(const lib::Call& call, std::string_view key) {
    auto text = lib::read_string_argument(call, key);
    if (!text) return platform::propagate(text);
    if (text->find('\0') != std::string::npos)
        return std::unexpected(lib::invalid_args(call, key, "the path holds a NUL character"));
    return std::filesystem::path(std::move(*text));
}

std::expected<std::filesystem::path, std::string> authorize_path_argument(const lib::Call& call, std::string_view key,
                                                                          const FileScope& scope) {
    auto path = read_path_argument(call, key);
    if (!path) return path;
    if (!path->is_absolute())
        return std::unexpected("path not allowed: " + path->string() + " is not an absolute path");
    auto resolved = scope.authorize(*path);
    if (!resolved) return std::unexpected(resolved.error().outermost());
    return std::move(*resolved);
}

} // namespace corvellan::shell
