#pragma once

#include "program.hpp"

#include <optional>
#include <string>

namespace corvellan::shell::testing {

// A private X server (Xvfb) on a display it picks itself; gone with this object.
class PrivateDisplay {
public:
    // Fails the calling test when the server does not start; `name()` is then empty.
    PrivateDisplay(int width, int height);
    [[nodiscard]] const std::string& name() const { return name_; }

private:
    std::optional<Program> server_;
    std::string name_;
};

} // namespace corvellan::shell::testing
