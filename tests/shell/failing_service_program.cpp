// The real application assembly with one service whose start fails with a chain of causes, as a
// service that cannot read its file would.
#include "config/build_settings.hpp"
#include "platform/error/error.hpp"
#include "shell/application.hpp"
#include "shell/context.hpp"
#include "shell/gtk/event_loop.hpp"

#include <cstdio>

namespace {

class FailingStore final : public corvellan::shell::Service {
public:
    [[nodiscard]] std::string_view name() const override { return "store"; }
    corvellan::platform::Result<void> initialize(corvellan::shell::Application&) override {
        return corvellan::platform::fail(
            corvellan::platform::Error("Permission denied (os error 13)").add_context("Failed to read settings.json"));
    }
    void invoke(std::string_view, corvellan::shell::ServiceCall) override {}
};

} // namespace

int main() {
    auto context = corvellan::shell::generate_context(corvellan::config::build_settings());
    if (!context) {
        std::fputs("the context failed\n", stderr);
        return 2;
    }
    corvellan::shell::ApplicationBuilder builder;
    builder.service(std::make_unique<FailingStore>());
    corvellan::shell::run_event_loop(std::move(builder), std::move(*context));
}
