#include "shell/context.hpp"

#include "shell/stack_thread.hpp"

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
    if (!grant) return platform::fail(std::move(grant.error()));
    context.grant = std::make_shared<const ResolvedGrant>(std::move(*grant));
    return context;
}

std::expected<platform::Result<AppContext>, ContextThreadError> generate_context_on_thread() {
    std::optional<platform::Result<AppContext>> result;
    auto ran =
        run_on_new_thread("gen-context", context_thread_stack_size, [&result] { result.emplace(generate_context()); });
    if (!ran)
        return std::unexpected(
            ContextThreadError{"unable to create thread with 8MiB stack: " + ran.error().outermost()});
    return std::move(*result);
}

} // namespace corvellan::shell
