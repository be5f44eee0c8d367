#pragma once

#include "shell/services/keyring/secret_storage.hpp"

#include <string>

namespace corvellan::shell {

// The Secret Service on the session bus (gnome-keyring, KWallet and the like), through libsecret:
// entries under the schema `schema_name` (the application identifier), told apart by one
// attribute naming the entry, in the default collection, labelled "<program_name>: <entry>" so
// that a user browsing the keyring knows whose they are.
SecretStorageOpener secret_service_storage(std::string schema_name, std::string program_name);

} // namespace corvellan::shell
