#pragma once

#include "lib/command.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace corvellan::lib {

// Reads one JSON argument of a call by its key. The error is the whole answer text:
// "invalid args `key` for command `name`: reason".
std::expected<std::string, std::string> read_string_argument(const Call& call, std::string_view key);
std::expected<bool, std::string> read_bool_argument(const Call& call, std::string_view key);

} // namespace corvellan::lib
