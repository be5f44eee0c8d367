#pragma once

#include "config/build_settings.hpp"
#include "platform/error/error.hpp"
#include "shell/acl/grant.hpp"
#include "shell/asset_store.hpp"
#include "shell/config.hpp"

#include <memory>

namespace corvellan::shell {

// Everything the shell must know before its event loop starts; built once, then read-only.
struct AppContext {
    AppConfig config;
    PackageInfo package;
    WindowIcon default_window_icon;
    const AssetStore* assets = nullptr;
    // The page grant, resolved; every call of a page is tested against it.
    std::shared_ptr<const ResolvedGrant> grant;
    // The outside addresses and keys that the commands and the updater use: the built-in ones,
    // or a test's.
    config::BuildSettings settings = config::build_settings();
};

// Builds the context from what the program carries; reads no file.
platform::Result<AppContext> generate_context();

// Runs `generate_context` on a thread of its own with an 8 MiB stack and waits for it. The outer
// failure is the thread's ("unable to create thread with 8MiB stack: ..."); the inner one the
// construction's.
inline constexpr std::size_t context_thread_stack_size = 8 * 1024 * 1024;
struct ContextThreadError {
    std::string message;
};
std::expected<platform::Result<AppContext>, ContextThreadError> generate_context_on_thread();

} // namespace corvellan::shell
