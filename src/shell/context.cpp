#include "shell/context.hpp"

#include <pthread.h>

#include <cstring>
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
    struct Job {
        std::optional<platform::Result<AppContext>> result;
    } job;

    pthread_attr_t attributes;
    if (const int rc = pthread_attr_init(&attributes); rc != 0) {
        return std::unexpected(
            ContextThreadError{std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc)});
    }
    int rc = pthread_attr_setstacksize(&attributes, context_thread_stack_size);
    pthread_t thread{};
    if (rc == 0) {
        rc = pthread_create(
            &thread, &attributes,
            [](void* argument) -> void* {
                auto* running = static_cast<Job*>(argument);
                pthread_setname_np(pthread_self(), "gen-context");
                running->result.emplace(generate_context());
                return nullptr;
            },
            &job);
    }
    pthread_attr_destroy(&attributes);
    if (rc != 0) {
        return std::unexpected(
            ContextThreadError{std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc)});
    }
    pthread_join(thread, nullptr);
    return std::move(*job.result);
}

} // namespace corvellan::shell
