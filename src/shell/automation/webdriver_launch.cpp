#include "shell/automation/webdriver_launch.hpp"

#include <algorithm>

namespace corvellan::shell {

bool is_webdriver_launch(std::span<const std::string> arguments, const std::optional<std::string>& inspector_server) {
    if (!inspector_server || inspector_server->empty()) return false;
    // The first argument is the program itself.
    return arguments.size() > 1 && std::find(arguments.begin() + 1, arguments.end(), "--automation") != arguments.end();
}

} // namespace corvellan::shell
