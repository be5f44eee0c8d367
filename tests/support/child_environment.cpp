/*
 * Copies this process's environment into a name-ordered map, applies each requested set or
 * removal, and returns the result as NAME=value texts sorted by name.
 */
#include "child_environment.hpp"

extern char** environ;

namespace corvellan::testing {

std::vector<std::string> environment_with(const std::map<std::string, std::optional<std::string>>& changes) {
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const auto eq = text.find('=');
        // Splitting at the first '=' keeps later ones in the value, so "A=b=c" gives A with "b=c".
        // Entries without '=' are skipped.
        if (eq != std::string::npos) variables[text.substr(0, eq)] = text.substr(eq + 1);
    }
    for (const auto& [name, value] : changes) {
        if (value)
            variables[name] = *value;
        else
            variables.erase(name);
    }
    std::vector<std::string> texts;
    for (const auto& [name, value] : variables) texts.push_back(name + "=" + value);
    return texts;
}

} // namespace corvellan::testing
