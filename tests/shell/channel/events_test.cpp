/*
 * Table-driven checks of small helpers used between the page and the back end. They cover which
 * event targets reach which listeners, reading targets from JSON, event-name rules, drag-and-drop
 * events turned into page events, strict base64 decoding, the script that carries an IPC answer,
 * and when a launch counts as a WebDriver automation launch. Each parameterised suite pairs a case
 * struct with a PrintTo overload so gtest prints a failing row readably.
 */
#include "shell/automation/webdriver_launch.hpp"
#include "shell/events/drag_drop_events.hpp"
#include "shell/events/event_registry.hpp"
#include "shell/ipc/page_wire.hpp"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

namespace corvellan::shell {
namespace {

using K = EventTarget::Kind;

// One row: an event sent to sent_to, a listener registered for listens_to, and whether the
// listener should get it.
struct ReachCase {
    EventTarget sent_to;
    EventTarget listens_to;
    bool reaches;
};

std::string describe(const EventTarget& t) {
    // The array is indexed by the enumerator's integer value, so its order has to follow the
    // declaration order of EventTarget::Kind. A label is added after a colon, as in "Window:main".
    constexpr const char* kinds[] = {"Any", "AnyLabel", "App", "Window", "Webview", "WebviewWindow"};
    return std::string(kinds[static_cast<int>(t.kind)]) + (t.label.empty() ? "" : ":" + t.label);
}

void PrintTo(const ReachCase& c, std::ostream* out) { *out << describe(c.sent_to) << " to " << describe(c.listens_to); }

class EventTargets : public ::testing::TestWithParam<ReachCase> {};

TEST_P(EventTargets, ReachTheListenersTheyCover) {
    EXPECT_EQ(target_reaches(GetParam().sent_to, GetParam().listens_to), GetParam().reaches);
}

// Any matches on either side. Window and Webview with the same label do not match each other, but
// AnyLabel reaches every kind with its label, and WebviewWindow and Webview reach each other both
// ways. App meets only App or Any.
INSTANTIATE_TEST_SUITE_P(Table, EventTargets,
                         ::testing::Values(ReachCase{{K::Any, ""}, {K::Window, "main"}, true},
                                           ReachCase{{K::Window, "main"}, {K::Any, ""}, true},
                                           ReachCase{{K::Window, "main"}, {K::Window, "main"}, true},
                                           ReachCase{{K::Window, "main"}, {K::Window, "other"}, false},
                                           ReachCase{{K::Window, "main"}, {K::Webview, "main"}, false},
                                           ReachCase{{K::Window, "main"}, {K::AnyLabel, "main"}, true},
                                           ReachCase{{K::AnyLabel, "main"}, {K::Webview, "main"}, true},
                                           ReachCase{{K::WebviewWindow, "main"}, {K::Webview, "main"}, true},
                                           ReachCase{{K::Webview, "main"}, {K::WebviewWindow, "main"}, true},
                                           ReachCase{{K::App, ""}, {K::App, ""}, true},
                                           ReachCase{{K::App, ""}, {K::Window, "main"}, false},
                                           ReachCase{{K::Window, "main"}, {K::App, ""}, false},
                                           ReachCase{{K::App, ""}, {K::Any, ""}, true}));

TEST(EventTargets, ParseFromThePagesObjects) {
    EXPECT_EQ(parse_event_target(boost::json::parse(R"({"kind":"Any"})")).value(), (EventTarget{K::Any, ""}));
    EXPECT_EQ(parse_event_target(boost::json::parse(R"({"kind":"Window","label":"main"})")).value(),
              (EventTarget{K::Window, "main"}));
    // Refused: a Window with no label, an unknown kind, an object with no kind, and a bare string
    // instead of an object.
    for (const char* bad : {R"({"kind":"Window"})", R"({"kind":"Nobody"})", R"({"label":"main"})", R"("Any")"})
        EXPECT_FALSE(parse_event_target(boost::json::parse(bad)).has_value()) << bad;
}

TEST(EventNames, AreLettersDigitsAndFourMarks) {
    for (const char* good : {"processing-stage", "ffmpeg-installed", "corvellan://drag-drop", "a_b", "X9"})
        EXPECT_TRUE(is_valid_event_name(good)) << good;
    // The bad names show that empty names, spaces, non-ASCII letters, dots, quotes, backslashes
    // and angle brackets are all refused. "</script>" matters because names can end up inside
    // script text.
    for (const char* bad : {"", "a b", "é", "a.b", "a\"b", "a\\b", "</script>"})
        EXPECT_FALSE(is_valid_event_name(bad)) << bad;
}

TEST(DragDropEvents, CarryPathsAndPositionInThePagesTerms) {
    // Integer coordinates are written as doubles, so 40 appears as 40.0, and the quote in the
    // second path is escaped in the JSON.
    const DragDropEvent enter{DragDropEvent::Kind::Enter, {"/home/u/Vidéos/a b.mp4", "/tmp/x\"y.mkv"}, 12.5, 40};
    auto event = page_event_of(enter);
    EXPECT_EQ(event.name, "corvellan://drag-enter");
    EXPECT_EQ(event.payload_json,
              R"({"paths":["/home/u/Vidéos/a b.mp4","/tmp/x\"y.mkv"],"position":{"x":12.5,"y":40.0}})");

    event = page_event_of({DragDropEvent::Kind::Drop, {"/a"}, 1, 2});
    EXPECT_EQ(event.name, "corvellan://drag-drop");
    EXPECT_EQ(event.payload_json, R"({"paths":["/a"],"position":{"x":1.0,"y":2.0}})");

    // Over carries no paths key, only the position, and Leave carries just the JSON literal null.
    event = page_event_of({DragDropEvent::Kind::Over, {}, 3, 4});
    EXPECT_EQ(event.name, "corvellan://drag-over");
    EXPECT_EQ(event.payload_json, R"({"position":{"x":3.0,"y":4.0}})");

    event = page_event_of({DragDropEvent::Kind::Leave, {}, 0, 0});
    EXPECT_EQ(event.name, "corvellan://drag-leave");
    EXPECT_EQ(event.payload_json, "null");

    // A name that is not UTF-8 still reaches the page, lossily.
    event = page_event_of({DragDropEvent::Kind::Drop, {std::string("/a\xff.mp4")}, 0, 0});
    // The invalid byte 0xFF becomes U+FFFD, written as its UTF-8 bytes EF BF BD.
    EXPECT_EQ(event.payload_json, "{\"paths\":[\"/a\xEF\xBF\xBD.mp4\"],\"position\":{\"x\":0.0,\"y\":0.0}}");
}

struct Base64Case {
    const char* text;
    bool valid;
    // The bytes are compared only when valid is true.
    std::vector<std::uint8_t> bytes;
};

void PrintTo(const Base64Case& c, std::ostream* out) {
    const std::string_view text = c.text;
    // Empty input prints as "empty" and newlines as \n, so every row has a visible one-line name.
    if (text.empty()) *out << "empty";
    for (const char ch : text) {
        if (ch == '\n')
            *out << "\\n";
        else
            *out << ch;
    }
}

class Base64Body : public ::testing::TestWithParam<Base64Case> {};

TEST_P(Base64Body, DecodesOnlyStrictBase64) {
    auto bytes = decode_base64(GetParam().text);
    ASSERT_EQ(bytes.has_value(), GetParam().valid) << GetParam().text;
    if (bytes) {
        EXPECT_EQ(*bytes, GetParam().bytes);
    }
}

// Only the standard alphabet with padding is accepted. Refused: a length that is not a multiple of
// four, three padding characters, padding in the middle, data after padding, an embedded newline,
// and the URL-safe '-' and '_'. Empty text decodes to no bytes.
INSTANTIATE_TEST_SUITE_P(Table, Base64Body,
                         ::testing::Values(Base64Case{"", true, {}}, Base64Case{"AAEC", true, {0, 1, 2}},
                                           Base64Case{"/w==", true, {255}}, Base64Case{"+/8=", true, {251, 255}},
                                           Base64Case{"AAE", false, {}}, Base64Case{"A===", false, {}},
                                           Base64Case{"AA=A", false, {}}, Base64Case{"AA==AAAA", false, {}},
                                           Base64Case{"AA\nA", false, {}}, Base64Case{"AB-_", false, {}}));

TEST(PageWire, ScriptsCarryTheEnvelopeAsTextNeverAsCode) {
    // The error text holds a quote, closing braces, a call and a line separator, so as to show it
    // cannot end the string and run as code.
    const auto script = answer_script("p", 1, lib::Answer(std::unexpected(std::string("\"});alert(1);//\u2028"))));
    // The envelope is serialised as JSON and then written again as a quoted string for detail, so
    // each quote in the error is escaped twice and the page must parse detail as JSON.
    EXPECT_EQ(script, "window.dispatchEvent(new CustomEvent(\"corvellan:ipc\",{detail:"
                      "\"{\\\"kind\\\":\\\"answer\\\",\\\"page\\\":\\\"p\\\",\\\"id\\\":1,\\\"ok\\\":false,"
                      "\\\"error\\\":\\\"\\\\\\\"});alert(1);//\u2028\\\"}\"}));");
}

struct LaunchCase {
    std::vector<std::string> arguments;
    // The driver's server address. Both an unset value and an empty string count as no server.
    std::optional<std::string> inspector;
    bool automation;
};

void PrintTo(const LaunchCase& c, std::ostream* out) {
    for (const auto& argument : c.arguments) *out << argument << ' ';
    *out << "with " << (!c.inspector ? "no server" : c.inspector->empty() ? "empty server" : *c.inspector);
}

class WebDriverLaunch : public ::testing::TestWithParam<LaunchCase> {};

TEST_P(WebDriverLaunch, NeedsTheDriversServerAndTheSwitch) {
    EXPECT_EQ(is_webdriver_launch(GetParam().arguments, GetParam().inspector), GetParam().automation);
}

// The switch must match "--automation" exactly and must follow the program name. When it stands as
// the first argument alone it does not count, and "--automation=1" does not count either.
INSTANTIATE_TEST_SUITE_P(Table, WebDriverLaunch,
                         ::testing::Values(LaunchCase{{"corvellan", "--automation"}, "127.0.0.1:4444", true},
                                           LaunchCase{{"corvellan", "--x", "--automation"}, "127.0.0.1:4444", true},
                                           LaunchCase{{"corvellan", "--automation"}, std::nullopt, false},
                                           LaunchCase{{"corvellan", "--automation"}, "", false},
                                           LaunchCase{{"corvellan"}, "127.0.0.1:4444", false},
                                           LaunchCase{{"--automation"}, "127.0.0.1:4444", false},
                                           LaunchCase{{"corvellan", "--automation=1"}, "127.0.0.1:4444", false}));

} // namespace
} // namespace corvellan::shell
