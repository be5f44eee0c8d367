/*
 * Builds the shell's AppContext from the built-in configuration, package info, icon, assets and
 * grant. `generate_context` does the work, and `generate_context_on_thread` runs it on a thread
 * with a large stack, folding thread failure, exhausted memory and construction errors into one
 * Result.
 */
#include "shell/context.hpp"

#include "shell/stack_thread.hpp"

#include <new>
#include <optional>
#include <string_view>

namespace corvellan::shell {
namespace {

constexpr std::string_view construction_failed = "the generated context failed during its creation";

} // namespace

platform::Result<AppContext> generate_context(const config::BuildSettings& settings) {
    AppContext context{
        .config = built_in_config(settings),
        .package = built_in_package_info(),
        .default_window_icon = default_window_icon(),
        .assets = &embedded_assets(),
        .grant = {},
        .settings = settings,
    };
    // The package version is replaced by the one parsed from the configuration, so a configuration
    // version that does not parse fails the whole context.
    const auto version = parse_semantic_version(context.config.version);
    if (!version) return platform::fail("invalid version in the configuration: " + context.config.version);
    context.package.version = *version;
    auto grant = built_in_grant();
    if (!grant) return platform::propagate(grant);
    context.grant = std::make_shared<const ResolvedGrant>(std::move(*grant));
    return context;
}

platform::Result<AppContext> generate_context_on_thread(const config::BuildSettings& settings) {
    std::optional<platform::Result<AppContext>> result;
    bool out_of_memory = false;
    // The lambda writes into these locals by reference, which depends on run_on_new_thread having
    // waited for the thread before it returns.
    auto ran = run_on_new_thread("gen-context", context_thread_stack_size, [&result, &out_of_memory, &settings] {
        // An exception must not leave the thread (that ends the process with no word of why). The
        // catch allocates nothing: memory is what ran out.
        try {
            result.emplace(generate_context(settings));
        } catch (const std::bad_alloc&) {
            result.reset();
            out_of_memory = true;
        }
    });
    if (!ran) return platform::fail("unable to create thread with 8MiB stack: " + ran.error().outermost());
    // Running out of memory becomes an ordinary failure here, so it gets the same context text
    // below as any other construction error.
    if (out_of_memory) result.emplace(platform::fail("out of memory while building the application context"));
    if (!*result) return platform::fail(std::move(result->error()).add_context(std::string(construction_failed)));
    return std::move(*result);
}

} // namespace corvellan::shell
