#pragma once

#include "platform/error/error.hpp"
#include "shell/application.hpp"
#include "shell/services/resource_table.hpp"

#include <filesystem>
#include <functional>
#include <memory>

namespace corvellan::shell {

// Where the application data folder lies now; read at every load, as the folder may not be
// determinable at start and become so later.
using DataFolderLocator = std::function<platform::Result<std::filesystem::path>()>;

// The settings store service "store": key-value stores kept as JSON files in the application data
// folder, held by the page through ids from `resources`.
std::unique_ptr<Service> make_store_service(DataFolderLocator data_folder, std::shared_ptr<ResourceTable> resources);

} // namespace corvellan::shell
