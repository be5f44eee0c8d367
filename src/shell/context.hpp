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
    config::BuildSettings settings;
};

// Builds the context from what the program carries and the start-up's `settings`; reads no file.
platform::Result<AppContext> generate_context(const config::BuildSettings& settings);

// Runs `generate_context` on a thread of its own with an 8 MiB stack and waits for it. When the
// thread cannot start, the error is that alone ("unable to create thread with 8MiB stack: ...");
// when the construction fails (memory ran out included), "the generated context failed during
// its creation" stands over the construction's own error.
inline constexpr std::size_t context_thread_stack_size = 8 * 1024 * 1024;
platform::Result<AppContext> generate_context_on_thread(const config::BuildSettings& settings);

} // namespace corvellan::shell
