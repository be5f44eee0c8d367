#include "shell/context.hpp"

#include "shell/stack_thread.hpp"

#include <new>
#include <optional>

namespace corvellan::shell {

platform::Result<AppContext> generate_context() {
    AppContext context{
        .config = built_in_config(),
        .package = built_in_package_info(),
        .default_window_icon = default_window_icon(),
        .assets = &embedded_assets(),
        .grant = {},
    };
    const auto version = parse_semantic_version(context.config.version);
    if (!version) return platform::fail("invalid version in the configuration: " + context.config.version);
    context.package.version = *version;
    auto grant = built_in_grant();
    if (!grant) return platform::propagate(grant);
    context.grant = std::make_shared<const ResolvedGrant>(std::move(*grant));
    return context;
}

std::expected<platform::Result<AppContext>, ContextThreadError> generate_context_on_thread() {
    std::optional<platform::Result<AppContext>> result;
    bool out_of_memory = false;
    auto ran = run_on_new_thread("gen-context", context_thread_stack_size, [&result, &out_of_memory] {
        // An exception must not leave the thread (that ends the process with no word of why). The
        // catch allocates nothing: memory is what ran out.
        try {
            result.emplace(generate_context());
        } catch (const std::bad_alloc&) {
            result.reset();
            out_of_memory = true;
        }
    });
    if (!ran)
        return std::unexpected(
            ContextThreadError{"unable to create thread with 8MiB stack: " + ran.error().outermost()});
    if (out_of_memory)
        return platform::Result<AppContext>(platform::fail("out of memory while building the application context"));
    return std::move(*result);
}

} // namespace corvellan::shell
