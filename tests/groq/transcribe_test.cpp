/*
 * Tests transcribe, which uploads one audio file as a multipart POST with a chunked body and reads
 * the text and segments from the JSON answer. It runs against a fake service that records every
 * request. The fixture captures the lines of the client's log target and builds audio of 256 KiB
 * plus 3 bytes in a repeating pattern, so each byte of the uploaded file part can be compared.
 * Further tests give each failure its outermost error text and fix how the upload's file name is
 * taken from a path.
 */
#include "groq/transcribe.hpp"

#include "platform/log/log.hpp"

#include "fake_service.hpp"
#include "scratch_folder.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>

namespace corvellan::groq {
namespace {

using testing::FakeService;
using testing::Reply;

constexpr std::string_view key = "gsk_0123456789abcdefghij";

// Carries fields the reader must ignore, and an end of 4 written as an integer that is read back
// as 4.0.
const std::string verbose_answer =
    R"({"task":"transcribe","language":"english","duration":4.0,"text":" Hello. Bye.","segments":[)"
    R"({"id":0,"seek":0,"start":0.0,"end":1.5,"text":" Hello.","tokens":[1],"avg_logprob":-0.1},)"
    R"({"id":1,"seek":0,"start":1.5,"end":4,"text":" Bye.","tokens":[2],"avg_logprob":-0.2}],)"
    R"("x_groq":{"id":"req_1"}})";

class Transcribe : public ::testing::Test {
protected:
    Transcribe() {
        // Only lines of the client's target are kept; the lock guards lines in case logging
        // happens on another thread.
        log::set_capture_for_tests([this](log::Level, std::string_view target, std::string_view message) {
            std::lock_guard lock(mutex);
            if (target == log::target::groq) lines.emplace_back(message);
        });
        audio.assign(256 * 1024 + 3, '\0');
        // Byte i is i × 7 mod 256, e.g. byte 37 is 259 mod 256 = 3; the pattern makes a misplaced
        // or dropped byte show in the comparison.
        for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<char>(i * 7 % 256);
    }
    // Removes the capture, whose lambda holds this, before the fixture's members go away.
    ~Transcribe() override { log::set_capture_for_tests({}); }

    GroqClient client(std::string base_url) {
        auto made = GroqClient::create(std::string(key), std::move(base_url));
        if (!made) throw std::runtime_error(made.error().describe());
        return std::move(*made);
    }

    FakeService service;
    testing::ScratchFolder folder;
    std::string audio;
    std::mutex mutex;
    std::vector<std::string> lines;
};

TEST_F(Transcribe, UploadsTheFivePartsAndReadsTheSegments) {
    service.enqueue(Reply::json(200, verbose_answer));
    auto result = transcribe(client(service.base_url()), folder.write_file("audio.flac", audio));
    ASSERT_TRUE(result) << result.error().describe();
    EXPECT_EQ(result->text, " Hello. Bye.");
    ASSERT_EQ(result->segments.size(), 2U);
    EXPECT_EQ(result->segments[0], (WhisperSegment{0, 0.0, 1.5, " Hello."}));
    EXPECT_EQ(result->segments[1], (WhisperSegment{1, 1.5, 4.0, " Bye."}));
    EXPECT_EQ(lines, (std::vector<std::string>{"🎤 Transcribing with Groq Whisper...",
                                               "✅ Transcription completed: 2 segments"}));

    auto seen = service.requests().at(0);
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.path, "/v1/audio/transcriptions");
    EXPECT_EQ(seen.header("Authorization"), "Bearer " + std::string(key));
    // No User-Agent header is sent, and the body goes chunked with no Content-Length.
    EXPECT_EQ(seen.header_count("User-Agent"), 0U);
    EXPECT_EQ(seen.header("Transfer-Encoding"), "chunked");
    EXPECT_EQ(seen.header_count("Content-Length"), 0U);
    struct Part {
        std::string name;
        std::optional<std::string> file_name;
        std::optional<std::string> content_type;
        std::string content;
    };
    // Parts must arrive in this order; only the file part carries a file name and a content type.
    const std::vector<Part> expected{
        {"file", "audio.flac", "audio/flac", audio},
        {"model", std::nullopt, std::nullopt, "corv-audio"},
        {"language", std::nullopt, std::nullopt, "en"},
        {"response_format", std::nullopt, std::nullopt, "verbose_json"},
        {"temperature", std::nullopt, std::nullopt, "0.0"},
    };
    ASSERT_EQ(seen.parts.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(seen.parts[i].name, expected[i].name);
        EXPECT_EQ(seen.parts[i].file_name, expected[i].file_name);
        EXPECT_EQ(seen.parts[i].content_type, expected[i].content_type);
        // EXPECT_TRUE on == instead of EXPECT_EQ keeps a mismatch from printing the 256 KiB
        // content.
        EXPECT_TRUE(seen.parts[i].content == expected[i].content);
    }
}

TEST_F(Transcribe, AnEmptySegmentListSucceeds) {
    // A body with only text and an empty segment list is enough to succeed.
    service.enqueue(Reply::json(200, R"({"text":"","segments":[]})"));
    auto result = transcribe(client(service.base_url()), folder.write_file("audio.flac", "fLaC"));
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->segments.empty());
    EXPECT_EQ(lines.back(), "✅ Transcription completed: 0 segments");
}

TEST_F(Transcribe, AFileNameThatIsNotUtf8IsSentAsAudioFlac) {
    service.enqueue(Reply::json(200, verbose_answer));
    // Bytes 0xFF 0xFE are not UTF-8, so the upload falls back to "audio.flac".
    auto result = transcribe(client(service.base_url()), folder.write_file("\xff\xfe.flac", "fLaC"));
    ASSERT_TRUE(result);
    EXPECT_EQ(service.requests().at(0).parts.at(0).file_name, "audio.flac");
}

TEST_F(Transcribe, EachFailureHasItsText) {
    // A service created and destroyed at once leaves a base URL where no request is answered, used
    // by the refused-connection row.
    std::string refused_base;
    {
        FakeService closed;
        refused_base = closed.base_url();
    }
    struct Row {
        std::string name;
        std::optional<Reply> reply;
        std::string outermost;
        bool missing_file = false;
        bool refused = false;
    };
    const std::vector<Row> rows{
        {"audio file missing", std::nullopt, "Failed to open audio file", true},
        {"connection refused", std::nullopt,
         "error sending request for url (" + refused_base + "/audio/transcriptions)", false, true},
        {"401", Reply::json(401, R"({"error":"bad key"})"), "Transcription failed"},
        {"429", Reply::json(429, "{}"), "Transcription failed"},
        {"500 with a JSON error body", Reply::json(500, R"({"error":{"message":"boom"}})"), "Transcription failed"},
        {"body breaks off", Reply::broken(200, verbose_answer, 20), "request or response body error"},
        {"text missing", Reply::json(200, R"({"segments":[]})"), "error decoding response body"},
        {"not JSON", Reply::text(200, "<html>oops</html>", "text/html"), "error decoding response body"},
        {"segment id negative", Reply::json(200, R"({"text":"","segments":[{"id":-1,"start":0,"end":1,"text":""}]})"),
         "error decoding response body"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FakeService fresh;
        if (row.reply) fresh.enqueue(*row.reply);
        auto path = row.missing_file ? folder.path() / "absent.flac" : folder.write_file("audio.flac", audio);
        auto result = transcribe(client(row.refused ? refused_base : fresh.base_url()), path);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().outermost(), row.outermost);
        // Below the outermost text lies the cause (the system's, the library's or the reader's words).
        if (row.outermost != "Transcription failed") {
            EXPECT_GE(result.error().chain().size(), 2U);
        }
        // Rows without a reply never reach this fresh service: the missing file fails before
        // sending, and the refused row goes elsewhere.
        EXPECT_EQ(fresh.request_count(), row.reply ? 1U : 0U);
    }
}

TEST(UploadFileName, IsTheLastComponentWhenItIsUtf8) {
    struct Case {
        std::filesystem::path path;
        std::string name;
    };
    // The last component when it is UTF-8. A trailing slash or "." falls back to the folder's name
    // "job", while "..", the root, the empty path and non-UTF-8 bytes give "audio.flac".
    for (const auto& [path, name] : std::vector<Case>{
             {"/tmp/job/audio.flac", "audio.flac"},
             {"/tmp/job/mon enregistrement é.flac", "mon enregistrement é.flac"},
             {"relative.flac", "relative.flac"},
             {"/tmp/job/", "job"},
             {"/tmp/job/.", "job"},
             {"/tmp/\xff.flac", "audio.flac"},
             {"/tmp/job/..", "audio.flac"},
             {"/", "audio.flac"},
             {"", "audio.flac"},
         }) {
        EXPECT_EQ(upload_file_name(path), name) << path;
    }
}

} // namespace
} // namespace corvellan::groq
