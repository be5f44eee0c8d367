#pragma once

#include "shell/acl/file_scope.hpp"
#include "shell/application.hpp"
#include "shell/services/resource_table.hpp"

#include <memory>

namespace corvellan::shell {

// The file service "fs": copying, reading, existence tests and folder creation, each path checked
// against `scope` (the application's one file scope, shared with the dialog and opener services).
// The line-by-line reader's ids come from `resources`.
std::unique_ptr<Service> make_fs_service(std::shared_ptr<const FileScope> scope,
                                         std::shared_ptr<ResourceTable> resources);

} // namespace corvellan::shell
