/*
 * Builds "Command <name> not found" with the name as given, unquoted.
 */
#include "lib/contract/command.hpp"

namespace corvellan::lib {

std::string command_not_found(std::string_view name) {
    std::string text = "Command ";
    text += name;
    text += " not found";
    return text;
}

} // namespace corvellan::lib
