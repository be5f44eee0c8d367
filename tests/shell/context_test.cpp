/*
 * Checks that the app context is built on a dedicated thread from build settings. It also checks
 * that run_on_new_thread gives the body its own named thread with the requested stack, or reports
 * why it could not. The ShellAppHandle tests check that events reach the sink once one is set and
 * that the data folder goes under the user's data folder.
 */
#include "config/build_settings.hpp"
#include "shell/context.hpp"
#include "shell/shell_app_handle.hpp"
#include "shell/stack_thread.hpp"

#include <gtest/gtest.h>

#include <pthread.h>

#include <cstdlib>
#include <limits>
#include <thread>

namespace corvellan::shell {
namespace {

TEST(Context, IsBuiltOnItsOwnThreadFromWhatTheProgramCarries) {
    auto built = generate_context_on_thread(config::build_settings());
    ASSERT_TRUE(built) << built.error().describe();
    const AppContext& context = *built;
    EXPECT_EQ(context.config.identifier, "com.corvellan.app");
    EXPECT_EQ(context.package.version, (SemanticVersion{1, 0, 2}));
    EXPECT_EQ(context.assets, &embedded_assets());
    EXPECT_EQ(context.default_window_icon.rgba, default_window_icon().rgba);
    // 8'388'608 bytes is 8 MiB, the stack the context thread asks for.
    EXPECT_EQ(context_thread_stack_size, 8'388'608u);
}

TEST(Context, CarriesTheSettingsOfTheRunToTheCommandsAndTheUpdater) {
    config::BuildSettings settings = config::build_settings();
    settings.service_base_url = "http://127.0.0.1:1/v1";
    settings.update_endpoint = "https://127.0.0.1:2/latest.json";
    settings.update_pubkey = "a test key";
    // Each setting given to the build reaches both the context's settings and the updater entry,
    // unchanged.
    auto built = generate_context_on_thread(settings);
    ASSERT_TRUE(built) << built.error().describe();
    EXPECT_EQ(built->settings.service_base_url, "http://127.0.0.1:1/v1");
    EXPECT_EQ(built->settings.update_endpoint, "https://127.0.0.1:2/latest.json");
    EXPECT_EQ(built->config.updater.endpoints, std::vector<std::string>{"https://127.0.0.1:2/latest.json"});
    EXPECT_EQ(built->config.updater.pubkey, "a test key");
}

TEST(StackThread, RunsTheBodyOnANamedThreadWithTheStackAsked) {
    std::size_t stack_size = 0;
    std::string name;
    std::thread::id id;
    const auto ran = run_on_new_thread("generated-context-thread", context_thread_stack_size, [&] {
        pthread_attr_t attributes;
        // pthread_getattr_np reports the running thread's actual attributes, its stack size among
        // them, from inside the body.
        ASSERT_EQ(pthread_getattr_np(pthread_self(), &attributes), 0);
        pthread_attr_getstacksize(&attributes, &stack_size);
        pthread_attr_destroy(&attributes);
        char buffer[16] = {};
        pthread_getname_np(pthread_self(), buffer, sizeof buffer);
        name = buffer;
        id = std::this_thread::get_id();
    });
    ASSERT_TRUE(ran) << ran.error().describe();
    EXPECT_EQ(stack_size, 8'388'608u);
    // Linux caps thread names at 16 bytes including the terminator, so the 24-character name
    // arrives cut to its first 15.
    EXPECT_EQ(name, "generated-conte");
    EXPECT_NE(id, std::this_thread::get_id());
}

TEST(StackThread, ReportsAThreadThatCannotBeCreated) {
    bool ran_body = false;
    const auto ran =
        run_on_new_thread("too-big", std::numeric_limits<std::size_t>::max() / 2, [&] { ran_body = true; });
    ASSERT_FALSE(ran);
    EXPECT_FALSE(ran.error().outermost().empty());
    EXPECT_FALSE(ran_body);
}

class RecordingSink final : public EventSink {
public:
    // Records each emitted event name and payload in order, and always succeeds.
    platform::Result<void> emit(std::string_view event, std::string payload_json) override {
        events.emplace_back(std::string(event), std::move(payload_json));
        return {};
    }
    std::vector<std::pair<std::string, std::string>> events;
};

TEST(ShellAppHandle, EmitsThroughTheEventSinkOnceThereIsOne) {
    ShellAppHandle handle("com.corvellan.app");
    // Before a sink is set, emit reports failure.
    EXPECT_FALSE(handle.emit("processing-stage", "{}"));
    auto sink = std::make_shared<RecordingSink>();
    handle.set_event_sink(sink);
    ASSERT_TRUE(handle.emit("ffmpeg-installed", "\"/x/ffmpeg\""));
    ASSERT_EQ(sink->events.size(), 1u);
    EXPECT_EQ(sink->events[0].first, "ffmpeg-installed");
    EXPECT_EQ(sink->events[0].second, "\"/x/ffmpeg\"");
}

TEST(ShellAppHandle, PutsTheDataFolderUnderTheUsersDataFolder) {
    ShellAppHandle handle("com.corvellan.app");
    ::setenv("XDG_DATA_HOME", "/tmp/corvellan-data-home", 1);
    auto folder = handle.app_data_dir();
    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, std::filesystem::path("/tmp/corvellan-data-home/com.corvellan.app"));

    // Read afresh at every call.
    ::unsetenv("XDG_DATA_HOME");
    ::setenv("HOME", "/home/someone", 1);
    folder = handle.app_data_dir();
    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, std::filesystem::path("/home/someone/.local/share/com.corvellan.app"));
    EXPECT_EQ(folder->filename(), "com.corvellan.app");
}

} // namespace
} // namespace corvellan::shell
