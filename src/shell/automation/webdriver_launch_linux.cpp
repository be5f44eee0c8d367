#include "shell/automation/webdriver_launch.hpp"

#include "platform/os/environment.hpp"

#include <fstream>
#include <vector>

namespace corvellan::shell {
namespace {

// The process's own arguments: start-up hands none to the shell, and the kernel keeps them.
std::vector<std::string> own_arguments() {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> arguments;
    for (std::string argument; std::getline(file, argument, '\0');) arguments.push_back(argument);
    return arguments;
}

} // namespace

bool started_by_webdriver() {
    return is_webdriver_launch(own_arguments(), platform::env_var("WEBKIT_INSPECTOR_SERVER"));
}

} // namespace corvellan::shell
