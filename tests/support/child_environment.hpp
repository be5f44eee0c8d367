#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvellan::testing {

// This process's environment as "NAME=value" texts for a child, with each change applied: a value
// sets the variable, no value removes it.
std::vector<std::string> environment_with(const std::map<std::string, std::optional<std::string>>& changes);

} // namespace corvellan::testing
