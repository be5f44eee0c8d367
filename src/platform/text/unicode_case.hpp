#pragma once

#include <string>
#include <string_view>

namespace corvellan::platform {

// Full Unicode lower-casing of UTF-8 text, independent of the user's language (the root locale):
// multi-character mappings such as U+0130 becoming "i" and a combining dot apply, and a final
// capital sigma becomes ς. Ill-formed input bytes come out as U+FFFD.
std::string to_lower(std::string_view utf8);

} // namespace corvellan::platform
