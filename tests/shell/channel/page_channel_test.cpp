/*
 * Drives a PageChannel end to end the way a page's client does. The fixture builds one over the
 * built-in grant, an event service, a stub service and a few own commands, then feeds it raw
 * message text through receive. Scripts for the page, from the endpoint and from event delivery
 * alike, collect in page_scripts_. take drains the UI queue first, so work posted from other
 * threads lands, then turns each script back into its envelope. uri_ and document_ are read
 * through callbacks on each check, so tests change them to stand for foreign content or a reload.
 */
#include "page_harness.hpp"

#include "shell/ipc/page_wire.hpp"
#include "shell/ipc/service.hpp"

#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

#include <thread>
#include <tuple>

namespace corvellan::shell {
namespace {

namespace json = boost::json;
using testing::envelope_of;

// A registered service that answers every operation with its own name.
class StoreStub final : public Service {
public:
    [[nodiscard]] std::string_view name() const override { return "store"; }
    platform::Result<void> initialize(Application&) override { return {}; }
    // Records "command as call name", so a test can show the service gets only the part after the
    // '|'. It answers with the command as a JSON string, e.g. "load".
    void invoke(std::string_view command, ServiceCall call) override {
        seen.push_back(std::string(command) + " as " + call.call.name);
        // The sender is kept so a test can push channel messages after the call has been answered.
        channel = call.call.responder.channel_sender();
        call.call.responder.respond(json::serialize(json::value(std::string(command))));
    }
    std::vector<std::string> seen;
    // The channel end of the last call.
    lib::ChannelSender channel;
};

class PageChannelTest : public ::testing::Test {
protected:
    PageChannelTest() {
        auto resolved = built_in_grant();
        // ChannelRoutes keeps only a pointer to the grant, so it lives in a member declared before
        // channel_ and outlives the channel.
        grant_ = std::move(*resolved);
        events_ = EventService::create(
            ui_.poster(),
            [this](const Listener& listener, const std::string& payload) {
                // Event deliveries land in the same list as answers, so one take sees both in the
                // order they were posted.
                page_scripts_.push_back(event_script(listener, payload));
            },
            [this](std::string_view window) { return window == "main" ? document_ : 0; });
        channel_ = std::make_unique<PageChannel>(
            ChannelRoutes{&grant_, [this](lib::Call& call) { return own_command(call); },
                          [this](std::string_view name) -> Service* { return name == "store" ? &store_ : nullptr; },
                          events_, ui_.poster()},
            PageEndpoint{"main", [this] { return uri_; }, [this] { return document_; }, "corvellan://localhost/",
                         [this](const std::string& script) { page_scripts_.push_back(script); }});
    }

    // The program's own commands, as far as these tests need them.
    bool own_command(lib::Call& call) {
        if (call.name == "echo") {
            auto* args = std::get_if<json::object>(&call.payload);
            // A payload that is not an object is the decoded bytes body, answered with the marker
            // "bytes" so a test can tell the two kinds of body apart.
            call.responder.respond(args ? json::serialize(*args) : std::string("\"bytes\""));
            return true;
        }
        if (call.name == "from_a_task") {
            // The call moves to another thread and is answered there. The join ensures the answer
            // is posted before take drains the queue.
            std::thread([moved = std::move(call)]() mutable { moved.responder.respond(std::string("42")); }).join();
            return true;
        }
        if (call.name == "later") {
            // Keeping the responder leaves the call open, so a test can answer it later, perhaps
            // after the document has changed.
            held_.push_back(std::move(call.responder));
            return true;
        }
        if (call.name == "drop") {
            // Destroying the call unanswered makes the channel send its "ended without an answer"
            // error, as the route table expects.
            [[maybe_unused]] lib::Call dropped = std::move(call);
            return true;
        }
        // Returning false tells the channel the name is not one of these commands, so it goes on
        // to the grant and the services.
        return false;
    }

    // Posts one call as the page's client does and returns the envelopes the page received.
    std::vector<json::object> call(std::string_view cmd, std::string_view args_json = "{}") {
        // Each call gets the next id, which answer checks. The arguments go in as raw text so
        // tests can send non-objects and deep nesting.
        channel_->receive(R"({"kind":"call","page":"p1","id":)" + std::to_string(++id_) + R"(,"cmd":")" +
                          std::string(cmd) + R"(","args":)" + std::string(args_json) + "}");
        return take();
    }

    std::vector<json::object> take() {
        // Draining first runs anything other threads posted, so their scripts are in page_scripts_
        // before they are read.
        ui_.drain();
        std::vector<json::object> out;
        for (const auto& script : page_scripts_) out.push_back(envelope_of(script));
        page_scripts_.clear();
        return out;
    }

    // The one answer to the last call: its value as JSON text, or its error text after "error: ".
    std::string answer(std::string_view cmd, std::string_view args_json = "{}") {
        auto envelopes = call(cmd, args_json);
        // A wrong count comes back as text rather than aborting, so the mismatch shows in the
        // caller's EXPECT_EQ.
        if (envelopes.size() != 1) return "expected one answer, got " + std::to_string(envelopes.size());
        const auto& e = envelopes.front();
        EXPECT_EQ(e.at("kind"), "answer");
        EXPECT_EQ(e.at("page"), "p1");
        EXPECT_EQ(e.at("id").to_number<std::uint64_t>(), id_);
        if (e.at("ok").as_bool()) return json::serialize(e.at("value"));
        return "error: " + std::string(e.at("error").as_string());
    }

    testing::UiQueue ui_;
    ResolvedGrant grant_;
    std::shared_ptr<EventService> events_;
    StoreStub store_;
    std::string uri_ = "corvellan://localhost/index.html";
    // Raising this number stands for a new document in the same window, with or without a
    // page-start message.
    std::uint64_t document_ = 1;
    std::vector<lib::Responder> held_;
    std::vector<std::string> page_scripts_;
    std::unique_ptr<PageChannel> channel_;
    std::uint64_t id_ = 0;
};

struct RouteCase {
    const char* name;
    const char* cmd;
    const char* args;
    const char* answer;
};

void PrintTo(const RouteCase& c, std::ostream* out) { *out << c.name; }

class PageChannelRoutes : public PageChannelTest, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(PageChannelRoutes, AnswersEveryCallExactlyOnce) {
    EXPECT_EQ(answer(GetParam().cmd, GetParam().args), GetParam().answer);
}

// The error texts show each refusal in order: no such command, an unanswered call, non-object
// arguments, a command the grant refuses, and a granted service that is not registered. Missing
// required keys, bad event names and a text eventId are refused too, since eventId must be an
// unsigned 32-bit number.
INSTANTIATE_TEST_SUITE_P(
    Table, PageChannelRoutes,
    ::testing::Values(
        RouteCase{"OwnCommand", "echo", R"({"apiKey":"x","n":2})", R"({"apiKey":"x","n":2})"},
        RouteCase{"OwnCommandAnsweredFromAnotherThread", "from_a_task", "{}", "42"},
        RouteCase{"UnknownName", "Check_ffmpeg", "{}", "error: Command Check_ffmpeg not found"},
        RouteCase{"DroppedUnanswered", "drop", "{}", "error: Command drop ended without an answer"},
        RouteCase{"ArgumentsNotAnObject", "echo", "[1]",
                  "error: invalid args for command `echo`: the arguments must be a JSON object"},
        RouteCase{"RefusedExit", "plugin:process|exit", "{}", "error: Command plugin:process|exit not allowed by ACL"},
        RouteCase{"RefusedWrite", "plugin:fs|write_text_file", R"({"path":"/tmp/x"})",
                  "error: Command plugin:fs|write_text_file not allowed by ACL"},
        RouteCase{"GrantedServiceMissing", "plugin:dialog|open", "{}", "error: Service dialog is not available"},
        RouteCase{"GrantedService", "plugin:store|load", R"({"path":"settings.json"})", R"("load")"},
        RouteCase{"ListenWithoutHandler", "plugin:event|listen", R"({"event":"processing-stage"})",
                  "error: invalid args `handler` for command `listen`: command listen missing required key handler"},
        RouteCase{"ListenToABadName", "plugin:event|listen", R"({"event":"a b","handler":1})",
                  "error: Event name must be made of letters, digits and the characters - / : _, not \"a b\""},
        RouteCase{"UnlistenWithTextId", "plugin:event|unlisten", R"({"event":"x","eventId":"1"})",
                  "error: invalid args `eventId` for command `unlisten`: invalid value: \"1\", expected a whole "
                  "number from 0 to 4294967295"}));

TEST_F(PageChannelTest, ServiceGetsTheCommandAsTheCallName) {
    // The page sends "plugin:store|get", but the service sees just "get" as both the command and
    // the call name.
    EXPECT_EQ(answer("plugin:store|get", R"({"rid":1,"key":"api_key"})"), R"("get")");
    EXPECT_EQ(store_.seen, std::vector<std::string>{"get as get"});
}

TEST_F(PageChannelTest, ContentFromElsewhereReachesNothing) {
    // From another origin every command is refused, the program's own included.
    uri_ = "https://example.org/index.html";
    EXPECT_EQ(answer("plugin:store|load"), "error: Command plugin:store|load not allowed by ACL");
    EXPECT_EQ(answer("plugin:event|listen", R"({"event":"x","handler":1})"),
              "error: Command plugin:event|listen not allowed by ACL");
    EXPECT_EQ(answer("echo", "{}"), "error: Command echo not allowed by ACL");
    // A host that only begins with "localhost" is refused too, so the origin check is not a prefix
    // match.
    uri_ = "corvellan://localhost.example.org/index.html";
    EXPECT_EQ(answer("plugin:store|load"), "error: Command plugin:store|load not allowed by ACL");
    EXPECT_TRUE(store_.seen.empty());
}

TEST_F(PageChannelTest, BytesBodyReachesTheCommandAsBytes) {
    // A "bytes" field in place of "args" is base64-decoded and passed as a byte payload, which
    // echo marks by answering "bytes".
    channel_->receive(R"({"kind":"call","page":"p1","id":9,"cmd":"echo","bytes":"AAEC"})");
    auto envelopes = take();
    ASSERT_EQ(envelopes.size(), 1u);
    EXPECT_EQ(envelopes[0].at("value"), "bytes");
}

TEST_F(PageChannelTest, MessagesWithoutAnIdGetNoAnswer) {
    // Without a page and a valid id there is nowhere to send an answer, so these are dropped
    // silently. A negative id counts as unreadable.
    for (const char* message :
         {"", "[]", R"({"kind":"call","cmd":"echo"})", R"({"kind":"call","page":"p","id":-1})", R"({"kind":"other"})"})
        channel_->receive(message);
    EXPECT_TRUE(take().empty());
    // With page and id present, a call lacking a command name is still answered, with an error.
    channel_->receive(R"({"kind":"call","page":"p1","id":3})");
    auto envelopes = take();
    ASSERT_EQ(envelopes.size(), 1u);
    EXPECT_EQ(envelopes[0].at("error"), "invalid IPC call: no command name");
}

TEST_F(PageChannelTest, BackEndEventsReachListenersFromAnyThreadUntilUnlistened) {
    // Listener ids are handed out in order, 1 then 2. The first listener names the Any target and
    // the second names none, and both receive the emit.
    EXPECT_EQ(answer("plugin:event|listen", R"({"event":"ffmpeg-installed","target":{"kind":"Any"},"handler":5})"),
              "1");
    EXPECT_EQ(answer("plugin:event|listen", R"({"event":"ffmpeg-installed","handler":6})"), "2");
    // Emitting from another thread only posts work, and take's drain delivers it in registration
    // order.
    std::thread([this] { ASSERT_TRUE(events_->emit("ffmpeg-installed", "null").has_value()); }).join();
    auto delivered = take();
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(json::serialize(delivered[0]),
              R"({"kind":"event","page":"p1","handler":5,"event":"ffmpeg-installed","id":1,"payload":null})");
    EXPECT_EQ(delivered[1].at("handler").to_number<int>(), 6);

    // Unlistening by the id from the first answer removes handler 5 only, and the next emit
    // reaches handler 6 alone.
    EXPECT_EQ(answer("plugin:event|unlisten", R"({"event":"ffmpeg-installed","eventId":1})"), "null");
    // Unlistening again is not an error.
    EXPECT_EQ(answer("plugin:event|unlisten", R"({"event":"ffmpeg-installed","eventId":1})"), "null");
    ASSERT_TRUE(events_->emit("ffmpeg-installed", "null").has_value());
    delivered = take();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].at("handler").to_number<int>(), 6);

    // Back-end emits follow the same name rule as the page's, so a name with a space fails.
    EXPECT_FALSE(events_->emit("no spaces", "null").has_value());
}

TEST_F(PageChannelTest, PageEmitReachesItsOwnListenersWithItsPayload) {
    answer("plugin:event|listen", R"({"event":"ping","target":{"kind":"Window","label":"main"},"handler":1})");
    // The delivery reaches the page before the emit's answer, so the emitter's own listener has run by then.
    const auto kinds_and_payloads = [this](std::string_view cmd, std::string_view args) {
        std::vector<std::string> out;
        for (const auto& e : call(cmd, args))
            out.push_back(std::string(e.at("kind").as_string()) + " " +
                          json::serialize(e.at("kind") == "event" ? e.at("payload") : e.at("value")));
        return out;
    };
    EXPECT_EQ(kinds_and_payloads("plugin:event|emit", R"({"event":"ping","payload":{"a":[1,"b"]}})"),
              (std::vector<std::string>{R"(event {"a":[1,"b"]})", "answer null"}));
    // An infinity (what 1e400 reads as) reaches the listener as the program writes numbers: JSON.
    EXPECT_EQ(kinds_and_payloads("plugin:event|emit", R"({"event":"ping","payload":[1e400,2.5]})"),
              (std::vector<std::string>{"event [null,2.5E0]", "answer null"}));
    // A Window target with another label reaches no listener, while AnyLabel with "main" reaches
    // the Window-main listener.
    EXPECT_EQ(
        kinds_and_payloads("plugin:event|emit_to", R"({"target":{"kind":"Window","label":"other"},"event":"ping"})"),
        std::vector<std::string>{"answer null"});
    EXPECT_EQ(
        kinds_and_payloads("plugin:event|emit_to", R"({"target":{"kind":"AnyLabel","label":"main"},"event":"ping"})"),
        (std::vector<std::string>{"event null", "answer null"}));
    EXPECT_EQ(answer("plugin:event|emit_to", R"({"event":"ping"})"),
              "error: invalid args `target` for command `emit_to`: command emit_to missing required key target");
}

TEST_F(PageChannelTest, NewDocumentEndsTheListenersOfThePageBefore) {
    answer("plugin:event|listen", R"({"event":"processing-stage","handler":1})");
    ASSERT_EQ(events_->registry().size(), 1u);
    // A page-start message clears every listener of the page before it, so a later emit delivers
    // nothing.
    channel_->receive(R"({"kind":"page-start"})");
    EXPECT_EQ(events_->registry().size(), 0u);
    ASSERT_TRUE(events_->emit("processing-stage", "{}").has_value());
    EXPECT_TRUE(take().empty());
}

TEST_F(PageChannelTest, AnswersReachOnlyTheDocumentThatCalled) {
    call("later");
    call("later");
    ASSERT_EQ(held_.size(), 2u);
    // The first held call is answered while its document is current, so exactly one answer
    // arrives.
    held_[0].respond(std::string("1"));
    EXPECT_EQ(take().size(), 1u);
    // A reload: the same address, maybe the same token, but another document.
    ++document_;
    // The second held call was made by document 1, and its answer is dropped once document 2 is
    // current.
    held_[1].respond(std::string("2"));
    EXPECT_TRUE(take().empty());
    // A call dropped unanswered after the document went gets no answer either.
    call("later");
    ++document_;
    // Destroying the third responder unanswered would normally send an error, but its document is
    // gone, so nothing reaches the page.
    held_.pop_back();
    EXPECT_TRUE(take().empty());
    // The channel still serves the new document normally.
    EXPECT_EQ(answer("echo", "{}"), "{}");
}

TEST_F(PageChannelTest, ChannelMessagesReachTheCallingDocumentAsEnvelopes) {
    answer("plugin:store|load", R"({"path":"settings.json"})");
    ASSERT_TRUE(store_.channel);
    // After the answer, from another thread, as a download's progress goes.
    std::thread([send = store_.channel] { send(3, 0, R"({"event":"Finished"})"); }).join();
    auto envelopes = take();
    ASSERT_EQ(envelopes.size(), 1u);
    EXPECT_EQ(json::serialize(envelopes.front()),
              R"({"kind":"channel","page":"p1","channel":3,"index":0,"message":{"event":"Finished"}})");
    ++document_;
    // After the document changes, the same sender's messages are dropped.
    store_.channel(3, 1, R"({"event":"Finished"})");
    EXPECT_TRUE(take().empty());
}

TEST_F(PageChannelTest, ListenersOfAnEarlierDocumentHearNothing) {
    answer("plugin:event|listen", R"({"event":"processing-stage","handler":1})");
    // Even when the new document's page-start message never came.
    ++document_;
    ASSERT_TRUE(events_->emit("processing-stage", "{}").has_value());
    EXPECT_TRUE(take().empty());
    answer("plugin:event|listen", R"({"event":"processing-stage","handler":2})");
    ASSERT_TRUE(events_->emit("processing-stage", "{}").has_value());
    auto delivered = take();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].at("handler").to_number<int>(), 2);
}

// Depth pairs of brackets, e.g. nested(2) is "[[]]".
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST_F(PageChannelTest, DeeplyNestedCallsAreAnswered) {
    const std::string forty = R"({"v":)" + nested(40) + "}";
    EXPECT_EQ(answer("echo", forty), forty);

    // Too deep to take in: the page and id still come out, wherever they stand in the message.
    channel_->receive(R"({"kind":"call","cmd":"echo","args":{"v":)" + nested(100000) + R"(},"page":"p1","id":77})");
    auto envelopes = take();
    ASSERT_EQ(envelopes.size(), 1u);
    EXPECT_EQ(envelopes[0].at("id").to_number<int>(), 77);
    EXPECT_EQ(envelopes[0].at("error"), "invalid IPC call: the message is nested more than 512 levels deep");

    // Without a page and an id to read there is no one to answer.
    for (const std::string& unreadable : {R"({"kind":"call","page":)" + nested(1000) + R"(,"id":3})", nested(1000),
                                          R"({"kind":"call","page":"p1",)" + nested(1000) + "}"})
        channel_->receive(unreadable);
    EXPECT_TRUE(take().empty());
}

// What is a call, and where its answer goes, by one rule at every depth: the top-level "kind",
// "page" and "id" as the JSON reader keeps them (the last of duplicates), whatever the rest holds.
struct ShapeCase {
    // A label for the row in gtest output.
    const char* name;
    // The message around "<rest>", which becomes a value nested 10 or 600 levels deep.
    const char* message;
    // The id answered, or 0 for no answer.
    int answered_id;
};

void PrintTo(const ShapeCase& c, std::ostream* out) { *out << c.name; }

class PageChannelShapes : public PageChannelTest,
                          public ::testing::WithParamInterface<std::tuple<ShapeCase, std::size_t>> {};

TEST_P(PageChannelShapes, AnswerOnlyCallsAtEveryDepth) {
    const auto& [shape, depth] = GetParam();
    std::string message = shape.message;
    // 6 is the length of "<rest>", so the placeholder is replaced with nested(depth).
    message.replace(message.find("<rest>"), 6, nested(depth));
    channel_->receive(message);
    const auto envelopes = take();
    if (shape.answered_id == 0) {
        EXPECT_TRUE(envelopes.empty()) << envelopes.size() << " answers";
        return;
    }
    ASSERT_EQ(envelopes.size(), 1u);
    EXPECT_EQ(envelopes[0].at("page"), "p1");
    EXPECT_EQ(envelopes[0].at("id").to_number<int>(), shape.answered_id);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PageChannelShapes,
    ::testing::Combine(
        ::testing::Values(
            ShapeCase{"Call", R"({"kind":"call","page":"p1","id":5,"cmd":"echo","args":{"v":<rest>}})", 5},
            ShapeCase{"PageStart", R"({"kind":"page-start","page":"p1","id":5,"v":<rest>})", 0},
            ShapeCase{"NoKind", R"({"page":"p1","id":5,"cmd":"echo","args":{"v":<rest>}})", 0},
            ShapeCase{"OtherKind", R"({"kind":"answer","page":"p1","id":5,"v":<rest>})", 0},
            ShapeCase{"KindRedeclared", R"({"kind":"call","page":"p1","id":5,"v":<rest>,"kind":"page-start"})", 0},
            ShapeCase{"KindInsideTheRest", R"({"page":"p1","id":5,"v":[<rest>,{"kind":"call"}]})", 0},
            ShapeCase{"BreaksOff", R"({"kind":"call","page":"p1","id":5,"cmd":"echo","v":<rest>)", 0},
            ShapeCase{"BracketsMispaired", R"({"kind":"call","page":"p1","id":5,"v":[<rest>}})", 0},
            ShapeCase{"TextAfterTheObject", R"({"kind":"call","page":"p1","id":5,"v":<rest>} x)", 0},
            ShapeCase{"DuplicatePage",
                      R"({"kind":"call","page":"p0","id":5,"page":"p1","cmd":"echo","args":{"v":<rest>}})", 5},
            ShapeCase{"DuplicateId", R"({"kind":"call","page":"p1","id":4,"cmd":"echo","v":<rest>,"id":6})", 6},
            ShapeCase{"UnreadableLastId", R"({"kind":"call","page":"p1","id":4,"cmd":"echo","v":<rest>,"id":-6})", 0},
            ShapeCase{
                "LoneSurrogateInAnArgument",
                R"({"kind":"call","page":"p1","id":7,"cmd":"plugin:store|set","args":{"key":"\ud800","v":<rest>}})", 7},
            ShapeCase{"LoneSurrogateInThePage", R"({"kind":"call","page":"p1\ud800","id":7,"v":<rest>})", 0},
            ShapeCase{"TokenTheReaderRefuses", R"({"kind":"call","page":"p1","id":8,"cmd":"echo","v":[tru,<rest>]})",
                      8}),
        ::testing::Values(std::size_t{10}, std::size_t{600})));

TEST_F(PageChannelTest, CallsTheReaderRefusesAreAnsweredWithItsReason) {
    // The lone surrogate in an argument makes the reader refuse the message, but the page and id
    // are still read, so the reason goes back.
    channel_->receive(R"({"kind":"call","page":"p1","id":9,"cmd":"check_ffmpeg","args":{"x":"\ud800"}})");
    auto envelopes = take();
    ASSERT_EQ(envelopes.size(), 1u);
    EXPECT_FALSE(envelopes[0].at("ok").as_bool());
    EXPECT_EQ(envelopes[0].at("error"), "invalid IPC call: the message is not valid JSON (syntax error)");
}

} // namespace
} // namespace corvellan::shell
