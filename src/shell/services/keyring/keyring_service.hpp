#pragma once

#include "shell/application.hpp"
#include "shell/services/keyring/secret_storage.hpp"
#include "shell/services/resource_table.hpp"

#include <memory>

namespace corvellan::shell {

// The key storage service "keyring": `open` gives the page an id for a session of the storage
// that `open_storage` opens, `get` and `set` read and write one entry through it. Values go
// nowhere else: no log line, no error text, no file.
std::unique_ptr<Service> make_keyring_service(SecretStorageOpener open_storage,
                                              std::shared_ptr<ResourceTable> resources);

} // namespace corvellan::shell
