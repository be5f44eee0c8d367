#pragma once

#include "shell/acl/file_scope.hpp"
#include "shell/application.hpp"

#include <memory>

namespace corvellan::shell {

// The dialog service: `open`, `save`, `message`, `ask` and `confirm` with the desktop's native
// dialogs, and the page script that routes `alert` and `confirm` to it. Every path the user picks
// is admitted to `admitted`, the file scope's list shared with the fs and opener services.
std::unique_ptr<Service> make_dialog_service(std::shared_ptr<AdmittedPaths> admitted);

} // namespace corvellan::shell
