#pragma once

#include "lib/contract/command.hpp"
#include "shell/acl/file_scope.hpp"

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace corvellan::shell {

// A path argument as the page gave it: a text that holds no NUL byte (the system would cut the
// path there and reach another file than the one checked).
platform::Result<std::filesystem::path> read_path_argument(const lib::Call& call, std::string_view key);

// A path argument that passes the file scope: absolute, inside the allow list or admitted by a
// dialog once "." and "..", and links are resolved. Answers the resolved path, which is the one
// to touch from then on, or a refusal that names the path as the page gave it.
platform::Result<std::filesystem::path> authorize_path_argument(const lib::Call& call, std::string_view key,
                                                                const FileScope& scope);

} // namespace corvellan::shell
