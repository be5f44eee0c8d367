#pragma once

#include <optional>
#include <span>
#include <string>

namespace corvellan::shell {

// Whether WebKitWebDriver started this process as its browser. The driver gives its browser the
// address of the inspector server that it connects to in WEBKIT_INSPECTOR_SERVER, and passes the
// session's browser arguments, among which "--automation" asks for automation. Both must be there:
// the variable alone is what a developer sets for remote inspection, and the switch alone has no
// driver to talk to. Only such a start lets automation drive the windows.
[[nodiscard]] bool is_webdriver_launch(std::span<const std::string> arguments,
                                       const std::optional<std::string>& inspector_server);

// The same test for the running process.
[[nodiscard]] bool started_by_webdriver();

} // namespace corvellan::shell
