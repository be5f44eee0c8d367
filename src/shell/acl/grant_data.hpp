#pragma once

#include <string_view>

namespace corvellan::shell {

// The grant data as the build embedded it from config/.
std::string_view built_in_capability_json();
std::string_view built_in_catalogs_json();

} // namespace corvellan::shell
