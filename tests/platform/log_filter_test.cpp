/*
 * Checks how the logger is configured from CORVELLAN_LOG. A fixture sets or unsets the variable,
 * installs a capture callback and runs init_from_env; TearDown removes the capture and resets the
 * filter so the next test starts fresh. A table probes enabled() by level and target, and separate
 * tests check the captured records, the warnings for invalid directives and color-style parsing.
 */
#include "platform/log/log.hpp"

#include "scoped_environment.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace corvellan::log {
namespace {

// The defaulted equality lets whole vectors of captured records be compared in one expectation.
struct Record {
    Level level;
    std::string target;
    std::string message;
    friend bool operator==(const Record&, const Record&) = default;
};

// Builds the process's logger from CORVELLAN_LOG as start-up does, and records what it writes.
class LogFromEnvironment : public ::testing::Test {
protected:
    // The variable is set before init_from_env reads it, and the capture is installed before init,
    // so warnings emitted during init are recorded; the invalid-directive test relies on this
    // order.
    void start(std::optional<std::string> variable) {
        if (variable)
            env_.set("CORVELLAN_LOG", *variable);
        else
            env_.unset("CORVELLAN_LOG");
        set_capture_for_tests([this](Level level, std::string_view target, std::string_view message) {
            records_.push_back({level, std::string(target), std::string(message)});
        });
        init_from_env();
    }
    // The logger is process-wide, so both the capture and the filter are reset here, or they would
    // leak into later tests.
    void TearDown() override {
        set_capture_for_tests({});
        init(Filter::parse(""), ColorStyle::Never);
    }

    testing::ScopedEnvironment env_;
    std::vector<Record> records_;
};

struct Probe {
    Level level;
    std::string_view target;
    bool written;
};

struct FilterCase {
    const char* name;
    std::optional<std::string> variable;
    std::vector<Probe> probes;
};

void PrintTo(const FilterCase& c, std::ostream* out) { *out << c.name; }

class LogFilter : public LogFromEnvironment, public ::testing::WithParamInterface<FilterCase> {};

// enabled() is queried directly, so no record is written during these probes.
TEST_P(LogFilter, AdmitsWhatTheMostSpecificDirectiveAllows) {
    start(GetParam().variable);
    for (const auto& probe : GetParam().probes)
        EXPECT_EQ(enabled(probe.level, probe.target), probe.written)
            << "level " << static_cast<int>(probe.level) << " under " << probe.target;
}

using enum Level;
constexpr auto lib = target::lib;
constexpr auto ffmpeg = target::ffmpeg;
constexpr auto groq = target::groq;
// A target outside corvellan_lib, matched by no directive, keeps the default Info level.
constexpr std::string_view outside = "hyper::client";

// With no variable, Info and above pass everywhere. A bare global level, even "error", is replaced
// by Info. A target directive covers the target and its "::" children but not "corvellan_library"
// or "corvellan_lib::groqx". "off" silences only its target, a target without a level admits
// Trace, blanks and case are ignored, and an invalid level leaves its target at the default.
INSTANTIATE_TEST_SUITE_P(
    Table, LogFilter,
    ::testing::Values(
        FilterCase{"NoVariable",
                   std::nullopt,
                   {{Info, lib, true},
                    {Warn, ffmpeg, true},
                    {Error, groq, true},
                    {Info, outside, true},
                    {Debug, lib, false},
                    {Trace, groq, false}}},
        FilterCase{"Empty", "", {{Info, lib, true}, {Debug, lib, false}}},
        // A global level from the variable is replaced by Info.
        FilterCase{"BareDebug", "debug", {{Info, lib, true}, {Debug, lib, false}, {Debug, outside, false}}},
        FilterCase{"BareWarn", "warn", {{Info, lib, true}, {Info, outside, true}}},
        FilterCase{"LibWarn",
                   "corvellan_lib=warn",
                   {{Info, lib, false},
                    {Warn, lib, true},
                    {Info, ffmpeg, false},
                    {Info, groq, false},
                    {Error, groq, true},
                    {Info, outside, true},
                    {Info, "corvellan_library", true}}},
        FilterCase{"GroqWarn",
                   "corvellan_lib::groq=warn",
                   {{Info, groq, false},
                    {Warn, groq, true},
                    {Error, groq, true},
                    {Info, lib, true},
                    {Info, ffmpeg, true},
                    {Info, "corvellan_lib::groqx", true}}},
        // The longer target wins whatever the order of the directives.
        FilterCase{"SpecificFirst",
                   "corvellan_lib::groq=debug,corvellan_lib=warn",
                   {{Debug, groq, true}, {Info, lib, false}, {Info, ffmpeg, false}}},
        FilterCase{"SpecificLast",
                   "corvellan_lib=warn,corvellan_lib::groq=debug",
                   {{Debug, groq, true}, {Info, lib, false}, {Info, ffmpeg, false}}},
        FilterCase{"SameTargetLaterWins", "corvellan_lib=debug,corvellan_lib=error", {{Warn, lib, false}}},
        FilterCase{"GlobalAndTarget",
                   "error,corvellan_lib::ffmpeg=debug",
                   {{Info, lib, true}, {Debug, ffmpeg, true}, {Debug, lib, false}, {Info, outside, true}}},
        FilterCase{"Off", "corvellan_lib=off", {{Error, lib, false}, {Error, groq, false}, {Error, outside, true}}},
        FilterCase{"LevelInAnyCaseAndBlanks", " corvellan_lib = WARN , ", {{Info, lib, false}, {Warn, lib, true}}},
        FilterCase{"BareTargetAdmitsAll", "corvellan_lib::groq", {{Trace, groq, true}, {Debug, lib, false}}},
        FilterCase{"InvalidLevelIgnored",
                   "corvellan_lib=loud,corvellan_lib::groq=warn",
                   {{Info, lib, true}, {Info, groq, false}}}));

// Placeholders are filled in the message. target::lib is recorded as "corvellan_lib" and
// target::ffmpeg as "corvellan_lib::ffmpeg". Info for lib passes by default, Info for ffmpeg falls
// below its Warn, and Debug for groq falls below the default.
TEST_F(LogFromEnvironment, RecordsCarryTheirLevelAndTarget) {
    start("corvellan_lib::ffmpeg=warn");
    info(target::lib, "Starting {} v{}", "Corvellan", "1.0.1");
    info(target::ffmpeg, "dropped");
    warn(target::ffmpeg, "kept {}", 1);
    debug(target::groq, "dropped");
    EXPECT_EQ(records_, (std::vector<Record>{{Info, "corvellan_lib", "Starting Corvellan v1.0.1"},
                                             {Warn, "corvellan_lib::ffmpeg", "kept 1"}}));
}

// "a=b=c" has two equals signs and is refused. Each refusal is logged at Warn under lib, in
// directive order, while the valid groq=error still takes effect.
TEST_F(LogFromEnvironment, AnInvalidDirectiveIsReportedAndTheRestApplies) {
    start("corvellan_lib=sometimes,a=b=c,corvellan_lib::groq=error");
    EXPECT_EQ(records_, (std::vector<Record>{
                            {Warn, "corvellan_lib",
                             R"(Ignoring the invalid directive "corvellan_lib=sometimes" in CORVELLAN_LOG)"},
                            {Warn, "corvellan_lib", R"(Ignoring the invalid directive "a=b=c" in CORVELLAN_LOG)"}}));
    EXPECT_FALSE(enabled(Warn, target::groq));
}

// Only the exact lower-case names are recognised; "Never" and the empty string fall back to Auto.
TEST(LogColorStyle, NamesTheThreeStylesAndFallsBackToAuto) {
    EXPECT_EQ(parse_color_style("always"), ColorStyle::Always);
    EXPECT_EQ(parse_color_style("never"), ColorStyle::Never);
    EXPECT_EQ(parse_color_style("auto"), ColorStyle::Auto);
    EXPECT_EQ(parse_color_style(""), ColorStyle::Auto);
    EXPECT_EQ(parse_color_style("Never"), ColorStyle::Auto);
}

} // namespace
} // namespace corvellan::log
