#pragma once

#include "platform/error/error.hpp"
#include "shell/application.hpp"
#include "shell/context.hpp"

#include <filesystem>
#include <optional>

namespace corvellan::shell {

// What start-up hands the services besides the context.
struct ServiceOptions {
    // The CA file that the updater trusts in place of the system's; only test builds set it.
    std::optional<std::filesystem::path> trust_anchor;
};

// Registers the shell services in their order: updater, process, opener, dialog, fs, store and the
// key storage. The dialog, fs and opener services share one file scope and its admitted paths.
platform::Result<void> register_shell_services(ApplicationBuilder& builder, const AppContext& context,
                                               const ServiceOptions& options);

} // namespace corvellan::shell
