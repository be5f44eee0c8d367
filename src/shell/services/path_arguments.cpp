/*
 * Reads path arguments from a page's call and checks them against a file scope, turning each
 * failure into the text the page receives.
 */
#include "shell/services/path_arguments.hpp"

#include "lib/contract/arguments.hpp"
#include "shell/services/call_arguments.hpp"

namespace corvellan::shell {

std::expected<std::filesystem::path, std::string> read_path_argument(const lib::Call& call, std::string_view key) {
    auto text = services::read_name_argument(call, key, "the path");
    if (!text) return platform::propagate(text);
    return std::filesystem::path(std::move(*text));
}

std::expected<std::filesystem::path, std::string> authorize_path_argument(const lib::Call& call, std::string_view key,
                                                                          const FileScope& scope) {
    auto path = read_path_argument(call, key);
    if (!path) return path;
    // A relative path is refused before the scope is asked, naming the path as the page gave it.
    if (!path->is_absolute())
        return std::unexpected("path not allowed: " + path->string() + " is not an absolute path");
    auto resolved = scope.authorize(*path);
    // Only the outermost message of the scope's error reaches the page.
    if (!resolved) return std::unexpected(resolved.error().outermost());
    return std::move(*resolved);
}

} // namespace corvellan::shell
