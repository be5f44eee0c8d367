#pragma once

#include <string_view>

namespace corvellan::shell {

// Whole-text match where "*" stands for any run of characters (the empty one too) and every other
// character stands for itself. Used for window labels and the opener's addresses.
[[nodiscard]] bool wildcard_match(std::string_view pattern, std::string_view text);

} // namespace corvellan::shell
