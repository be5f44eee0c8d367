// The download's progress as the page gets it: reports paced to a few a second that add up to the
// bytes received, Started first and Finished last, and nothing for a channel that no one listens on.
#include "shell/services/updater/progress_channel.hpp"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvellan::shell::updater {
namespace {

using Clock = ProgressPacer::Clock;
using std::chrono::milliseconds;

struct Piece {
    std::uint64_t length;
    milliseconds at;
    std::optional<std::uint64_t> reported;
};

TEST(ProgressPacer, ReportsTheFirstPieceAtOnceAndTheRestNoCloserThanTheInterval) {
    struct Case {
        const char* name;
        std::vector<Piece> pieces;
        std::optional<std::uint64_t> left;
    };
    const Case cases[] = {
        {"one piece", {{10, milliseconds(0), 10}}, std::nullopt},
        {"pieces within the interval add up",
         {{10, milliseconds(0), 10}, {20, milliseconds(100), {}}, {30, milliseconds(249), {}}},
         50},
        {"the interval counts from the last report",
         {{1, milliseconds(0), 1},
          {2, milliseconds(200), {}},
          {3, milliseconds(250), 5},
          {4, milliseconds(400), {}},
          {5, milliseconds(500), 9}},
         std::nullopt},
        {"a long pause reports the next piece at once",
         {{7, milliseconds(0), 7}, {8, milliseconds(5000), 8}, {9, milliseconds(5001), {}}},
         9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProgressPacer pacer(milliseconds(250));
        const Clock::time_point start{};
        for (const auto& piece : c.pieces) EXPECT_EQ(pacer.add(piece.length, start + piece.at), piece.reported);
        EXPECT_EQ(pacer.flush(), c.left);
        EXPECT_EQ(pacer.flush(), std::nullopt) << "every byte is reported once";
    }
}

struct Sent {
    std::vector<ChannelMessage> messages;
    SendToChannel send = [this](ChannelMessage message) { messages.push_back(std::move(message)); };
};

TEST(ProgressChannel, SendsStartedPacedProgressAndFinishedWhereSomeoneListens) {
    Sent sent;
    Clock::time_point now{};
    ProgressChannel channel(5, true, {}, sent.send, [&] { return now; });
    auto observer = channel.observer();
    observer.started(4000);
    // A thousand pieces of 4 bytes, one every millisecond: a second's worth.
    for (int i = 0; i < 1000; ++i) {
        observer.progress(4);
        now += milliseconds(1);
    }
    channel.finished();

    ASSERT_GE(sent.messages.size(), 3U);
    EXPECT_LE(sent.messages.size(), 2U + 5U) << "four reports a second, and the rest at the end";
    EXPECT_EQ(sent.messages.front().json, R"({"event":"Started","data":{"contentLength":4000}})");
    EXPECT_EQ(sent.messages.back().json, R"({"event":"Finished"})");
    std::uint64_t received = 0;
    for (std::size_t i = 0; i < sent.messages.size(); ++i) {
        EXPECT_EQ(sent.messages[i].channel, 5U);
        EXPECT_EQ(sent.messages[i].index, i);
        if (i == 0 || i + 1 == sent.messages.size()) continue;
        const auto json = boost::json::parse(sent.messages[i].json).as_object();
        EXPECT_EQ(json.at("event"), "Progress");
        received += json.at("data").at("chunkLength").to_number<std::uint64_t>();
    }
    EXPECT_EQ(received, 4000U);
    // The first piece is seen at once, so a page sees the download move as soon as it does.
    EXPECT_EQ(sent.messages[1].json, R"({"event":"Progress","data":{"chunkLength":4}})");
}

TEST(ProgressChannel, SendsNothingWhereNoOneListens) {
    Sent sent;
    ProgressChannel channel(5, false, {}, sent.send);
    auto observer = channel.observer();
    if (observer.started) observer.started(std::nullopt);
    if (observer.progress) observer.progress(100);
    channel.finished();
    EXPECT_TRUE(sent.messages.empty());
}

TEST(ProgressChannel, ASilentChannelIsOneThatSaysSo) {
    const auto listens = [](std::string_view arguments) {
        lib::Call call{"download_and_install", boost::json::parse(arguments).as_object(),
                       lib::Responder([](lib::Answer) {})};
        return channel_listens(call, "onEvent");
    };
    EXPECT_TRUE(listens(R"({"onEvent":{"channel":1}})"));
    EXPECT_TRUE(listens(R"({"onEvent":{"channel":1,"listening":true}})"));
    EXPECT_FALSE(listens(R"({"onEvent":{"channel":1,"listening":false}})"));
    // Only a plain false silences a channel; anything else is read as the usual channel.
    EXPECT_TRUE(listens(R"({"onEvent":{"channel":1,"listening":0}})"));
    EXPECT_TRUE(listens(R"({"onEvent":{"channel":1,"listening":null}})"));
}

} // namespace
} // namespace corvellan::shell::updater
