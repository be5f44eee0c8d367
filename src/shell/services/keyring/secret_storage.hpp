#pragma once

#include "platform/error/error.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace corvellan::shell {

// A session with the protected per-user storage that the key storage service keeps its entries
// in. Its calls may block (they go over D-Bus); no value ever appears in an error text.
class SecretSession {
public:
    virtual ~SecretSession() = default;
    // The value of the entry, or nothing when there is none.
    virtual platform::Result<std::optional<std::string>> lookup(std::string_view entry) = 0;
    // Sets the entry, replacing an earlier value.
    virtual platform::Result<void> store(std::string_view entry, std::string_view value) = 0;
};

// Opens a session; fails when the storage does not answer.
using SecretStorageOpener = std::function<platform::Result<std::unique_ptr<SecretSession>>()>;

} // namespace corvellan::shell
