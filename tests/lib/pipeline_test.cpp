/*
 * Runs process_video end to end through invoke_handler, using the system FFmpeg and a FakeService
 * that answers the transcription and chat endpoints, with TMPDIR and the application data folder
 * inside a scratch folder. The ProcessVideo fixture makes a short video on first use and
 * translates each segment by its user message text. It also collects the processing-stage events,
 * the job folder and any temporary leftovers for the checks. Tables cover how the three flags pick
 * stages, files and result paths, the input checks, and the size limit. Further tests swap in a
 * shell script for FFmpeg, run out of descriptors mid-run, or end the TaskSet while a run waits,
 * checking cleanup each time.
 */
#include "lib/contract/command.hpp"
#include "lib/invoke_handler.hpp"
#include "lib/pipeline.hpp"

#include "call_probe.hpp"
#include "config/build_settings.hpp"
#include "fake_service.hpp"
#include "invocations_media.hpp"
#include "platform/json/json_writer.hpp"
#include "platform/log/log.hpp"
#include "recording_app_handle.hpp"
#include "scoped_environment.hpp"
#include "scratch_folder.hpp"
#include "small_device.hpp"
#include "target_log.hpp"

#include <boost/json/parse.hpp>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <signal.h>
#include <sstream>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace corvellan::lib {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;

// Opens in binary mode so the compared subtitle text keeps its exact bytes and line endings.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The error_code overload keeps a missing folder from throwing; it yields an empty list. Directory
// order is unspecified, so callers compare unordered or expect a single entry.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored)) names.push_back(entry.path().filename().string());
    return names;
}

// Builds the exact JSON the run emits at each progress value; the doubled braces are fmt's escape
// for literal ones, so 30 gives {"stage":"transcribing","progress":30,"message":"Transcribing
// audio with Whisper..."}. A value not in the table returns "unknown stage", which no payload
// equals, so an unexpected progress fails the comparison.
std::string stage_payload(int progress) {
    struct Stage {
        int progress;
        const char* name;
        const char* message;
    };
    static constexpr Stage stages[] = {{10, "extracting_audio", "Extracting audio from video..."},
                                       {30, "transcribing", "Transcribing audio with Whisper..."},
                                       {60, "translating", "Translating EN→FR..."},
                                       {80, "generating_subtitles", "Generating subtitle files..."},
                                       {90, "burning_subtitles", "Burning subtitles into video..."},
                                       {100, "done", "Processing complete!"}};
    for (const auto& stage : stages) {
        if (stage.progress == progress)
            return fmt::format(R"({{"stage":"{}","progress":{},"message":"{}"}})", stage.name, progress, stage.message);
    }
    return "unknown stage";
}

std::vector<std::string> stage_payloads(const std::vector<int>& progresses) {
    std::vector<std::string> out;
    for (int progress : progresses) out.push_back(stage_payload(progress));
    return out;
}

// Records the lines of one log target.
class LibLog : public corvellan::testing::TargetLog {
public:
    LibLog() : TargetLog(log::target::lib) {}
};

// The segment texts, leading space included, are exactly the keys answer() translates, and the end
// of 2.75 seconds shows in the subtitles as 750 milliseconds.
const std::string two_segments =
    R"({"text":"Hello there. How are you?","segments":[)"
    R"({"id":0,"start":0.0,"end":1.5,"text":" Hello there."},{"id":1,"start":1.5,"end":2.75,"text":" How are you?"}]})";

// process_video through the command table, with the real FFmpeg, the scripted service standing in
// for the speech and chat endpoints, and a private application data and temporary folder.
class ProcessVideo : public ::testing::Test {
protected:
    ProcessVideo() {
        // TMPDIR sends the run's temporary files into scratch/tmp, where temporary_leftovers
        // looks; ffmpeg_path is filled in advance so no lookup runs, and every request the service
        // gets goes to answer.
        env_.set("TMPDIR", scratch_.make_folder("tmp").string());
        *state_->ffmpeg_path.lock() = testing::system_ffmpeg();
        service_.set_handler([this](const testing::RecordedRequest& request) { return answer(request); });
    }

    // Routes on the request path. Transcription gets transcription_reply. Chat gets chat_reply
    // when a test has set one, and otherwise a French line picked by the text in
    // messages[1].content, with "?" for anything unknown. Any other path gets a 404, so a stray
    // request shows up as a failed step.
    testing::Reply answer(const testing::RecordedRequest& request) {
        if (request.path == "/v1/audio/transcriptions") return transcription_reply;
        if (request.path != "/v1/chat/completions") return testing::Reply::text(404, "unexpected");
        if (chat_reply) return *chat_reply;
        const auto body = boost::json::parse(request.body);
        const std::string text(body.at("messages").at(1).at("content").as_string());
        const auto french = text == " Hello there."   ? "Bonjour."
                            : text == " How are you?" ? "Comment allez-vous ?"
                                                      : "?";
        return testing::Reply::json(200, R"({"choices":[{"message":{"role":"assistant","content":)" +
                                             platform::json::quote(french) + "}}]}");
    }

    // Created once on first use, since making it runs FFmpeg; make_test_video returns an empty
    // string on success and a message otherwise.
    const fs::path& video() {
        if (video_.empty()) {
            video_ = scratch_.path() / "clip.mp4";
            EXPECT_EQ(testing::make_test_video(video_), "");
        }
        return video_;
    }

    // fmt prints bool as true or false, which is valid JSON, and quote escapes the path, so a NUL
    // or a quote in it stays inside the string.
    static std::string arguments(const std::string& video_path, bool srt, bool vtt, bool burn) {
        return fmt::format(
            R"({{"videoPath":{},"apiKey":"test-key","generateSrt":{},"generateVtt":{},"enableBurnIn":{}}})",
            platform::json::quote(video_path), srt, vtt, burn);
    }

    Answer call(const std::string& arguments_json) {
        auto probe = testing::make_call("process_video", arguments_json);
        // Each call builds its environment afresh, so a test may swap app_ before calling.
        EXPECT_TRUE(invoke_handler(probe.call, environment()));
        return probe.wait(std::chrono::seconds(120));
    }
    Answer run(bool srt, bool vtt, bool burn) { return call(arguments(video().string(), srt, vtt, burn)); }

    CommandEnvironment environment() {
        // Copies the shared pointers, so every run in one test shares the AppState, the recording
        // app handle and the TaskSet; only the service base URL is set on top, pointing the run at
        // the fake service.
        CommandEnvironment environment{state_, app_, tasks_};
        environment.settings.service_base_url = service_.base_url();
        return environment;
    }
    std::vector<std::string> payloads() const {
        std::vector<std::string> out;
        // Every recorded event must be a processing-stage event; the payloads are returned in
        // emission order.
        for (const auto& event : app_->events()) {
            EXPECT_EQ(event.name, "processing-stage");
            out.push_back(event.payload_json);
        }
        return out;
    }
    // appdata is the folder given to the RecordingAppHandle, so the run's output folder lies under
    // it.
    fs::path output_folder() const { return scratch_.path() / "appdata" / "output"; }
    // The one job folder of the run.
    fs::path job_folder() const {
        const auto jobs = names_in(output_folder());
        EXPECT_EQ(jobs.size(), 1U);
        // On an empty output folder the size check has already failed; returning an empty path
        // lets the caller go on without reading front() of an empty list.
        return jobs.empty() ? fs::path() : output_folder() / jobs.front();
    }
    std::vector<std::string> temporary_leftovers() const { return names_in(scratch_.path() / "tmp"); }

    testing::ScratchFolder scratch_;
    testing::ScopedEnvironment env_;
    testing::FakeService service_;
    std::shared_ptr<AppState> state_ = std::make_shared<AppState>();
    std::shared_ptr<testing::RecordingAppHandle> app_ =
        std::make_shared<testing::RecordingAppHandle>(scratch_.path() / "appdata");
    testing::Reply transcription_reply = testing::Reply::json(200, two_segments);
    // When unset, chat requests are translated by their text; when set, it is the reply to every
    // chat request.
    std::optional<testing::Reply> chat_reply;
    fs::path video_;
    // Last, so that the runs have ended before anything they use goes.
    std::shared_ptr<platform::TaskSet> tasks_ = std::make_shared<platform::TaskSet>();
};

struct FlagCase {
    const char* name;
    bool srt, vtt, burn;
    // Progress values in emission order, and the job folder's file names, which are compared
    // without regard to order.
    std::vector<int> stages;
    std::vector<std::string> files;
};

void PrintTo(const FlagCase& c, std::ostream* os) { *os << c.name; }

class Flags : public ProcessVideo, public ::testing::WithParamInterface<FlagCase> {};

TEST_P(Flags, DecideStagesFilesAndResultPaths) {
    const auto& c = GetParam();
    const auto answer = run(c.srt, c.vtt, c.burn);
    ASSERT_TRUE(answer) << answer.error();

    EXPECT_THAT(payloads(), ElementsAreArray(stage_payloads(c.stages)));
    const auto job = job_folder();
    EXPECT_THAT(names_in(job), UnorderedElementsAreArray(c.files));
    EXPECT_THAT(temporary_leftovers(), IsEmpty());

    const auto result = boost::json::parse(*answer).as_object();
    // A flag left off must give JSON null, not an empty string; a flag that is set gives the
    // file's full path inside the job folder.
    const auto path_or_null = [&](bool asked, const char* file) {
        return asked ? boost::json::value((job / file).string()) : boost::json::value(nullptr);
    };
    EXPECT_EQ(result.at("srt_path"), path_or_null(c.srt, "subtitles.fr.srt"));
    EXPECT_EQ(result.at("vtt_path"), path_or_null(c.vtt, "subtitles.fr.vtt"));
    EXPECT_EQ(result.at("video_path"), path_or_null(c.burn, "video_subbed.mp4"));
    EXPECT_EQ(result.at("segments").as_array().size(), 2U) << "every segment, whatever the flags";
}

// Burn-in alone still writes the SRT it burns from and emits both 80 and 90; VTT or SRT alone
// emits 80 only; with every flag off neither is emitted and the job folder stays empty.
INSTANTIATE_TEST_SUITE_P(
    Table, Flags,
    ::testing::Values(
        FlagCase{"AllOff", false, false, false, {10, 30, 60, 100}, {}},
        FlagCase{"BurnInOnly", false, false, true, {10, 30, 60, 80, 90, 100}, {"subtitles.fr.srt", "video_subbed.mp4"}},
        FlagCase{"VttOnly", false, true, false, {10, 30, 60, 80, 100}, {"subtitles.fr.vtt"}},
        FlagCase{"SrtOnly", true, false, false, {10, 30, 60, 80, 100}, {"subtitles.fr.srt"}},
        FlagCase{"All",
                 true,
                 true,
                 true,
                 {10, 30, 60, 80, 90, 100},
                 {"subtitles.fr.srt", "subtitles.fr.vtt", "video_subbed.mp4"}}));

TEST_F(ProcessVideo, AnswersTheResultAsJsonAndWritesTheFrenchCues) {
    LibLog log;
    const auto answer = run(true, true, false);
    ASSERT_TRUE(answer) << answer.error();
    const auto job = job_folder();
    // The times keep their JSON form, 0.0 and 1.5, and each segment holds both the English text
    // from the transcription and the French text from the chat reply.
    EXPECT_EQ(*answer,
              fmt::format(R"({{"srt_path":{},"vtt_path":{},"video_path":null,"segments":[)"
                          R"({{"start":0.0,"end":1.5,"text_en":" Hello there.","text_fr":"Bonjour."}},)"
                          R"({{"start":1.5,"end":2.75,"text_en":" How are you?","text_fr":"Comment allez-vous ?"}}]}})",
                          platform::json::quote((job / "subtitles.fr.srt").string()),
                          platform::json::quote((job / "subtitles.fr.vtt").string())));
    // SRT numbers each cue from 1 and puts a comma before the milliseconds, so 1.5 seconds becomes
    // 00:00:01,500; each cue ends with a blank line.
    EXPECT_EQ(
        read_file(job / "subtitles.fr.srt"),
        "1\n00:00:00,000 --> 00:00:01,500\nBonjour.\n\n2\n00:00:01,500 --> 00:00:02,750\nComment allez-vous ?\n\n");
    // VTT opens with its header and a blank line, has no cue numbers, and puts a dot before the
    // milliseconds.
    EXPECT_EQ(
        read_file(job / "subtitles.fr.vtt"),
        "WEBVTT\n\n00:00:00.000 --> 00:00:01.500\nBonjour.\n\n00:00:01.500 --> 00:00:02.750\nComment allez-vous ?\n\n");
    // The folder is named from the video stem, an underscore and a timestamp; only the prefix and
    // the length are checked, since the run's time varies.
    EXPECT_EQ(job.filename().string().substr(0, 5), "clip_");
    EXPECT_EQ(job.filename().string().size(), std::string("clip_20260302_090507").size());

    // 1048576 bytes make one MB in the log line, which shows one decimal place; the second line
    // reports that the temporary audio was removed.
    const auto megabytes = static_cast<double>(fs::file_size(video())) / 1048576.0;
    EXPECT_THAT(log.lines(), ElementsAre(fmt::format("Processing video: {} ({:.1f} MB)", video().string(), megabytes),
                                         "Temporary audio file cleaned up"));
    // One upload and one request per segment, each with the key.
    const auto requests = service_.requests();
    ASSERT_EQ(requests.size(), 3U);
    for (const auto& request : requests) EXPECT_EQ(request.header("Authorization"), "Bearer test-key");
}

TEST_F(ProcessVideo, NoSegmentsGiveAnEmptySrtAndAHeaderOnlyVtt) {
    // The transcription has no segments, so there is nothing to translate and no cue to write.
    transcription_reply = testing::Reply::json(200, R"({"text":"","segments":[]})");
    const auto answer = run(true, true, false);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_THAT(boost::json::parse(*answer).at("segments").as_array(), IsEmpty());
    EXPECT_EQ(read_file(job_folder() / "subtitles.fr.srt"), "");
    EXPECT_EQ(read_file(job_folder() / "subtitles.fr.vtt"), "WEBVTT\n\n");
    EXPECT_EQ(service_.request_count(), 1U) << "no translation request";
}

TEST_F(ProcessVideo, TwoRunsOfOneVideoAtOnceGetFoldersOfTheirOwn) {
    auto first = testing::make_call("process_video", arguments(video().string(), true, false, true));
    auto second = testing::make_call("process_video", arguments(video().string(), true, false, true));
    // Both runs are dispatched before either is awaited and share one video, so their stems match
    // and their timestamps can match too; each must still get its own folder and its own burned
    // copy.
    ASSERT_TRUE(invoke_handler(first.call, environment()));
    ASSERT_TRUE(invoke_handler(second.call, environment()));
    const auto a = first.wait(std::chrono::seconds(120));
    const auto b = second.wait(std::chrono::seconds(120));
    ASSERT_TRUE(a) << a.error();
    ASSERT_TRUE(b) << b.error();
    const auto a_video = boost::json::parse(*a).at("video_path").as_string();
    const auto b_video = boost::json::parse(*b).at("video_path").as_string();
    EXPECT_NE(a_video, b_video);
    EXPECT_EQ(names_in(output_folder()).size(), 2U);
}

struct InputCase {
    const char* name;
    bool ffmpeg_cached;
    // Relative to the scratch folder; "" is sent as it is.
    const char* video;
    const char* expected;
};

void PrintTo(const InputCase& c, std::ostream* os) { *os << c.name; }

class InputChecks : public ProcessVideo, public ::testing::WithParamInterface<InputCase> {};

TEST_P(InputChecks, FailBeforeAnyEventOrFolder) {
    const auto& c = GetParam();
    // reset empties the cache; the first case shows that this check runs before the video path is
    // looked at, since its video is also missing.
    if (!c.ffmpeg_cached) state_->ffmpeg_path.lock()->reset();
    scratch_.make_folder("a folder");
    // An empty video name is sent as an empty string rather than as the scratch folder's path.
    const std::string path = std::string_view(c.video).empty() ? "" : (scratch_.path() / c.video).string();
    LibLog log;
    EXPECT_EQ(call(arguments(path, true, true, true)), std::unexpected(std::string(c.expected)));
    // {:?} writes the path quoted and escaped, and each refusal is logged once at Warn with the
    // same message it answers.
    EXPECT_THAT(log.lines_at(log::Level::Warn),
                ElementsAre(fmt::format("Processing failed for {:?}: {}", path, c.expected)));
    EXPECT_THAT(payloads(), IsEmpty());
    // The appdata folder is never made, so a refused input leaves no job folder.
    EXPECT_FALSE(fs::exists(scratch_.path() / "appdata"));
    EXPECT_EQ(service_.request_count(), 0U);
}

INSTANTIATE_TEST_SUITE_P(Table, InputChecks,
                         ::testing::Values(InputCase{"NoFfmpegComesFirst", false, "missing.mp4",
                                                     "FFmpeg not installed"},
                                           InputCase{"Missing", true, "missing.mp4", "Video file not found"},
                                           InputCase{"EmptyPath", true, "", "Video file not found"},
                                           InputCase{"AFolder", true, "a folder", "Video path is not a file"}));

struct SizeCase {
    const char* name;
    std::uint64_t bytes;
    const char* expected;
    std::vector<int> stages;
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class SizeLimit : public ProcessVideo, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(SizeLimit, AcceptsTwoGibibytesAndNotAByteMore) {
    // Sparse: the size is the file's length, not what it takes on disk.
    const auto big = scratch_.write_file("big.mp4");
    // Each case's file has the size in its name: exactly 2 GiB, one byte over, and 3 GiB.
    fs::resize_file(big, GetParam().bytes);
    EXPECT_EQ(call(arguments(big.string(), true, false, false)), std::unexpected(std::string(GetParam().expected)));
    EXPECT_THAT(payloads(), ElementsAreArray(stage_payloads(GetParam().stages)));
}

// The limit is inclusive at 2'147'483'648 bytes. The message shows the byte count divided by 2^30
// to one decimal, so 2'147'483'649 still reads 2.0 and 3'221'225'472 reads 3.0. An accepted file
// gets as far as stage 10.
INSTANTIATE_TEST_SUITE_P(Table, SizeLimit,
                         ::testing::Values(
                             // Accepted: the run goes on, and FFmpeg finds no media in the zeros.
                             SizeCase{"Exactly2GiB",
                                      2'147'483'648ULL,
                                      "Audio extraction failed: Audio extraction failed: FFmpeg process failed",
                                      {10}},
                             SizeCase{"OneByteMore", 2'147'483'649ULL, "File too large: 2.0 GB (max 2 GB)", {}},
                             SizeCase{"ThreeGiB", 3'221'225'472ULL, "File too large: 3.0 GB (max 2 GB)", {}}));

TEST_F(ProcessVideo, WithoutAnApplicationDataFolderNothingStarts) {
    // Built without a folder, the handle reports no application data folder, and the run stops
    // before its first stage.
    app_ = std::make_shared<testing::RecordingAppHandle>();
    EXPECT_EQ(call(arguments(scratch_.write_file("x.mp4", "x").string(), true, false, false)),
              std::unexpected(std::string("App data dir unavailable: no application data folder in this test")));
    EXPECT_THAT(payloads(), IsEmpty());
}

TEST_F(ProcessVideo, ADeletedFfmpegFailsAtExtractionAfterTheJobFolderWasMade) {
    *state_->ffmpeg_path.lock() = scratch_.path() / "gone" / "ffmpeg";
    // The cached path names a file that does not exist. The run still makes its job folder and
    // emits stage 10, and it fails only when spawning FFmpeg gives ENOENT. It then leaves the
    // cache unchanged and removes its temporary folder.
    EXPECT_EQ(run(true, false, false),
              std::unexpected("Audio extraction failed: Audio extraction failed: Failed to execute FFmpeg: " +
                              std::make_error_code(std::errc::no_such_file_or_directory).message()));
    EXPECT_THAT(payloads(), ElementsAreArray(stage_payloads({10})));
    EXPECT_THAT(names_in(job_folder()), IsEmpty());
    EXPECT_THAT(temporary_leftovers(), IsEmpty());
    EXPECT_EQ(*state_->ffmpeg_path.lock(), scratch_.path() / "gone" / "ffmpeg") << "the cache is left alone";
}

TEST_F(ProcessVideo, AVideoWithoutSoundFailsAtExtraction) {
    const auto silent = scratch_.path() / "silent.mp4";
    // false asks for a video without an audio track, so extracting its audio makes FFmpeg fail.
    ASSERT_EQ(testing::make_test_video(silent, false), "");
    EXPECT_EQ(call(arguments(silent.string(), true, false, false)),
              std::unexpected(std::string("Audio extraction failed: Audio extraction failed: FFmpeg process failed")));
    EXPECT_THAT(temporary_leftovers(), IsEmpty());
}

TEST_F(ProcessVideo, AFailedTranscriptionLeavesAnEmptyJobFolderAndNoTemporaryFolder) {
    // A 500 from the transcription endpoint stops the run after stage 30; the job folder stays,
    // but it is empty.
    transcription_reply = testing::Reply::text(500, "down");
    EXPECT_EQ(run(true, false, false), std::unexpected(std::string("Transcription failed: Transcription failed")));
    EXPECT_THAT(payloads(), ElementsAreArray(stage_payloads({10, 30})));
    EXPECT_THAT(names_in(job_folder()), IsEmpty());
    EXPECT_THAT(temporary_leftovers(), IsEmpty());
}

TEST_F(ProcessVideo, AFailedTranslationComesAfterTheTemporaryFolderWasRemoved) {
    // The chat endpoint answers 401 to every request, so translation fails at the first segment;
    // the status, the reason and the body are all carried into the answer.
    chat_reply = testing::Reply::text(401, "bad key");
    EXPECT_EQ(run(true, true, true),
              std::unexpected(
                  std::string("Translation failed: Translation failed with status: 401 Unauthorized - Body: bad key")));
    EXPECT_THAT(payloads(), ElementsAreArray(stage_payloads({10, 30, 60})));
    EXPECT_THAT(names_in(job_folder()), IsEmpty());
    EXPECT_THAT(temporary_leftovers(), IsEmpty());
}

TEST_F(ProcessVideo, AMissingArgumentIsRefusedBeforeAnyWork) {
    // enableBurnIn is absent; argument parsing refuses the call, naming both the key and the
    // command, before any stage event.
    EXPECT_EQ(call(R"({"videoPath":"x.mp4","apiKey":"k","generateSrt":true,"generateVtt":true})"),
              std::unexpected(std::string("invalid args `enableBurnIn` for command `process_video`: command "
                                          "process_video missing required key enableBurnIn")));
    EXPECT_THAT(payloads(), IsEmpty());
}

TEST_F(ProcessVideo, APathWithANulByteNamesNoFile) {
    // Cut at the NUL, the path would name the real video; the job folder would be named after "here".
    const std::string path = video().string() + std::string(1, '\0') + "/b/here.mkv";
    LibLog log;
    EXPECT_EQ(call(arguments(path, true, false, false)), std::unexpected(std::string("Video file not found")));
    // Escaped in the log as well, where the NUL would cut or garble the line.
    EXPECT_THAT(log.lines_at(log::Level::Warn), ElementsAre("Processing failed for \"" + video().string() +
                                                            "\\x00/b/here.mkv\": Video file not found"));
    EXPECT_THAT(payloads(), IsEmpty());
    EXPECT_FALSE(fs::exists(scratch_.path() / "appdata"));
}

TEST_F(ProcessVideo, AVideoWithoutSpeechStillGetsItsCopyWhenBurnInIsAsked) {
    transcription_reply = testing::Reply::json(200, R"({"text":"","segments":[]})");
    const auto answer = run(true, false, true);
    ASSERT_TRUE(answer) << answer.error();
    const auto result = boost::json::parse(*answer);
    const fs::path copy(std::string(result.at("video_path").as_string()));
    EXPECT_EQ(copy, job_folder() / "video_subbed.mp4");
    EXPECT_EQ(read_file(job_folder() / "subtitles.fr.srt"), "");
    // probe_audio shows the copy kept its sound. changed_pixels compares grey frames at one second
    // across the full media height, and zero means the picture is untouched, since there were no
    // cues to burn.
    ASSERT_TRUE(testing::probe_audio(copy));
    EXPECT_EQ(testing::changed_pixels(testing::grey_frame(video(), 1.0), testing::grey_frame(copy, 1.0), 0,
                                      testing::media_height),
              0);
}

// Stands in for FFmpeg: records its process id, then either breaks off a burn-in after writing
// part of its output, or waits until it is ended; anything else goes to the real FFmpeg.
fs::path scripted_ffmpeg(const testing::ScratchFolder& scratch, std::string_view on_burn, std::string_view on_extract) {
    // The script appends its PID to ffmpeg-pids and leaves its last argument, the output path, in
    // $last. Arguments containing " -vf " run on_burn, and arguments mentioning flac run
    // on_extract. Unless that hook exits or execs, the script then execs the real FFmpeg with the
    // same arguments, so ":" passes the step through unchanged.
    const auto script = scratch.write_file(
        "scripted-ffmpeg",
        fmt::format("#!/bin/sh\necho $$ >> '{}'\nfor last; do :; done\ncase \"$*\" in\n*' -vf '*) {} ;;\n"
                    "*flac*) {} ;;\nesac\nexec '{}' \"$@\"\n",
                    (scratch.path() / "ffmpeg-pids").string(), on_burn, on_extract, testing::system_ffmpeg().string()));
    // owner_all replaces the permissions with read, write and execute for the owner, so the run
    // can execute the script.
    fs::permissions(script, fs::perms::owner_all);
    return script;
}

TEST_F(ProcessVideo, AFailedBurnInRemovesItsPartialOutput) {
    *state_->ffmpeg_path.lock() = scripted_ffmpeg(scratch_, R"(printf partial > "$last"; exit 1)", ":");
    // The burn-in hook writes a few bytes to the output path and exits 1; the partial video must
    // be removed, leaving only the SRT it was burning from.
    EXPECT_EQ(run(false, false, true),
              std::unexpected(std::string("Subtitle burning failed: Subtitle burning failed: FFmpeg process failed")));
    EXPECT_THAT(names_in(job_folder()), ElementsAre("subtitles.fr.srt"));
}

TEST_F(ProcessVideo, ABurnInThatFillsTheDeviceIsAFailureAndLeavesNoUnplayableVideo) {
    // The job folder lies on a device with room for the subtitles but not for the video.
    auto device = testing::SmallDevice::mount(scratch_.path() / "appdata", 24 * 1024);
    // If no small device can be mounted, the test is skipped with the reason.
    if (!device) GTEST_SKIP() << device.error();
    LibLog log;
    EXPECT_EQ(run(true, false, true),
              std::unexpected(std::string("Subtitle burning failed: Subtitle burning failed: FFmpeg process failed")));
    // The run reaches stage 90 before the device fills; the partial video is removed, and the Warn
    // line carries the same chain as the answer.
    EXPECT_THAT(payloads(), ElementsAreArray(stage_payloads({10, 30, 60, 80, 90})));
    EXPECT_THAT(names_in(job_folder()), ElementsAre("subtitles.fr.srt"));
    EXPECT_THAT(log.lines_at(log::Level::Warn),
                ElementsAre(fmt::format("Processing failed for {:?}: ", video().string()) +
                            "Subtitle burning failed: Subtitle burning failed: FFmpeg process failed"));
}

TEST_F(ProcessVideo, AnFfmpegThatEndsWithZeroButWritesNothingFailsItsStep) {
    *state_->ffmpeg_path.lock() = scripted_ffmpeg(scratch_, "exit 0", ":");
    // The burn-in hook is "exit 0": a zero exit with no output file still fails the step.
    EXPECT_EQ(run(false, false, true),
              std::unexpected(std::string("Subtitle burning failed: Subtitle burning failed: FFmpeg process failed")));
    EXPECT_THAT(names_in(job_folder()), ElementsAre("subtitles.fr.srt"));

    // Clearing the output folder keeps job_folder's one-folder expectation true for the second
    // run; the hooks are then swapped, so extraction exits 0 without writing any audio.
    fs::remove_all(output_folder());
    const auto requests = service_.request_count();
    *state_->ffmpeg_path.lock() = scripted_ffmpeg(scratch_, ":", "exit 0");
    EXPECT_EQ(run(true, false, false),
              std::unexpected(std::string("Audio extraction failed: Audio extraction failed: FFmpeg process failed")));
    EXPECT_EQ(service_.request_count(), requests) << "nothing to upload";
    EXPECT_THAT(temporary_leftovers(), IsEmpty());
}

// Takes every descriptor the process may still open, so that the next open fails with EMFILE, until
// it is released. The limit is lowered first, so that this takes about a thousand, not millions.
class DescriptorHoard {
public:
    ~DescriptorHoard() { release(); }

    // Lowers the soft limit to at most 1024 so the loop ends quickly: open fails at the limit, and
    // every descriptor it returned is kept. O_CLOEXEC closes them in any program the run execs,
    // such as FFmpeg.
    void take() {
        std::lock_guard lock(mutex_);
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, 1024);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
        lowered_ = true;
        for (int descriptor; (descriptor = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            descriptors_.push_back(descriptor);
    }
    void release() {
        // Closes all held descriptors, then restores the saved limit only if take lowered it;
        // exchange clears the flag, so a second release, as from the destructor, changes nothing.
        std::lock_guard lock(mutex_);
        for (const int descriptor : descriptors_) ::close(descriptor);
        descriptors_.clear();
        if (std::exchange(lowered_, false)) ::setrlimit(RLIMIT_NOFILE, &saved_);
    }

private:
    // take runs on the run's thread from emit while release runs on the test thread, so both take
    // the lock.
    std::mutex mutex_;
    std::vector<int> descriptors_;
    rlimit saved_{};
    bool lowered_ = false;
};

// Runs out of descriptors as the run announces a stage. The run's own thread emits the stage and
// then goes on to that stage's first open, with nothing else in the process closing a descriptor
// in between: the transcription's opening of the audio file comes before its connection.
class ExhaustingAppHandle final : public AppHandle {
public:
    ExhaustingAppHandle(std::shared_ptr<testing::RecordingAppHandle> recording, std::string stage,
                        DescriptorHoard& hoard)
        : recording_(std::move(recording)), stage_(std::move(stage)), hoard_(hoard) {}

    platform::Result<void> emit(std::string_view event, std::string payload_json) override {
        // The payload must hold "stage":" followed by the wanted name and a quote, so
        // "transcribing" matches that stage only. The event is recorded before the descriptors are
        // taken, so the stage is announced in full and the run's next open fails.
        const bool exhaust = payload_json.contains(R"("stage":")" + stage_ + '"');
        auto emitted = recording_->emit(event, std::move(payload_json));
        if (exhaust) hoard_.take();
        return emitted;
    }
    // Forwards to the recording handle, so the run writes into the same appdata folder.
    [[nodiscard]] platform::Result<fs::path> app_data_dir() const override { return recording_->app_data_dir(); }

private:
    std::shared_ptr<testing::RecordingAppHandle> recording_;
    std::string stage_;
    DescriptorHoard& hoard_;
};

TEST_F(ProcessVideo, TooManyOpenFilesReachesTheLogWithTheWholeChain) {
    DescriptorHoard hoard;
    // hoard.release runs only after the answer, so the whole failed run, cleanup included, happens
    // with no descriptors left.
    const auto run_exhausting_at = [&](const char* stage) {
        CommandEnvironment exhausting = environment();
        exhausting.app = std::make_shared<ExhaustingAppHandle>(app_, stage, hoard);
        auto probe = testing::make_call("process_video", arguments(video().string(), true, false, false));
        EXPECT_TRUE(invoke_handler(probe.call, exhausting));
        auto answer = probe.wait(std::chrono::seconds(120));
        hoard.release();
        return answer;
    };
    // First a run through the same kinds of objects with descriptors to spare: the sanitizers
    // check each polymorphic type once, with a descriptor of their own, which the exhausted run
    // would not have.
    const auto warm = run_exhausting_at("no such stage");
    ASSERT_TRUE(warm) << warm.error();

    LibLog log;
    const auto failed = run_exhausting_at("transcribing");

    // The answer stops at the message chain, while the Warn line adds strerror(EMFILE) after it.
    EXPECT_EQ(failed, std::unexpected(std::string("Transcription failed: Failed to open audio file")));
    EXPECT_THAT(log.lines_at(log::Level::Warn),
                ElementsAre(fmt::format("Processing failed for {:?}: ", video().string()) +
                            "Transcription failed: Failed to open audio file: " + std::strerror(EMFILE)));
    EXPECT_EQ(service_.request_count(), 3U) << "only the first run's upload and translations";

    // With descriptors to spare again, the next run goes through.
    const auto again = run(true, false, false);
    EXPECT_TRUE(again) << again.error();
}

// Reads whitespace-separated PIDs until the end or a non-number; a missing file gives none.
std::vector<pid_t> pids_in(const fs::path& file) {
    std::vector<pid_t> pids;
    std::ifstream in(file);
    for (pid_t pid = 0; in >> pid;) pids.push_back(pid);
    return pids;
}

// The program's end stops a run wherever it waits: FFmpeg is ended, the transfer dropped, and the
// run cleans up as after any failure, well within the deadline.
TEST_F(ProcessVideo, EndingTheTasksStopsARunAndLeavesNothingBehind) {
    struct Case {
        const char* name;
        const char* on_burn;
        const char* on_extract;
        bool hold_translation;
    };
    // Three places to wait: extraction sleeping in place of FFmpeg, burn-in sleeping after writing
    // partial output, and a chat reply delayed 60 seconds.
    const Case cases[] = {
        {"slow extraction", ":", "exec sleep 60", false},
        {"slow burn-in", R"(printf partial > "$last"; exec sleep 60)", ":", false},
        {"held translation", ":", ":", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts over, with old output and the PID file removed and a fresh TaskSet and
        // app handle, so an earlier case's ended tasks and events don't carry over.
        fs::remove_all(output_folder());
        fs::remove(scratch_.path() / "ffmpeg-pids");
        const auto requests_before = service_.request_count();
        *state_->ffmpeg_path.lock() = scripted_ffmpeg(scratch_, c.on_burn, c.on_extract);
        if (c.hold_translation) chat_reply = testing::Reply::json(200, "{}").after(std::chrono::seconds(60));
        auto tasks = std::make_shared<platform::TaskSet>();
        app_ = std::make_shared<testing::RecordingAppHandle>(scratch_.path() / "appdata");
        auto probe = testing::make_call("process_video", arguments(video().string(), true, true, true));
        ASSERT_TRUE(invoke_handler(probe.call, CommandEnvironment{state_, app_, tasks}));
        const auto burn_started = [this] {
            const auto jobs = names_in(output_folder());
            return !jobs.empty() && fs::exists(output_folder() / jobs.front() / "video_subbed.mp4");
        };
        // Until the run waits where the case wants it.
        const auto pids = scratch_.path() / "ffmpeg-pids";
        // Polls up to 6000 times at 10 ms, 60 seconds in all. Held translation waits for the
        // upload and the first chat request, slow extraction for one recorded PID, and slow
        // burn-in for a second PID plus the partial output.
        for (int i = 0; i < 6000; ++i) {
            const bool waiting = c.hold_translation                   ? service_.request_count() >= requests_before + 2
                                 : std::string_view(c.on_burn) == ":" ? pids_in(pids).size() == 1
                                                                      : pids_in(pids).size() == 2 && burn_started();
            if (waiting) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }

        const auto started = std::chrono::steady_clock::now();
        // end must succeed within its 5-second deadline and actually return in under 3; the call
        // is then answered with an error.
        EXPECT_TRUE(tasks->end(std::chrono::seconds(5)));
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
        EXPECT_FALSE(probe.wait(std::chrono::seconds(1)));
        // kill with signal 0 only probes; -1 shows that each recorded FFmpeg process no longer
        // exists.
        for (const pid_t pid : pids_in(scratch_.path() / "ffmpeg-pids")) EXPECT_EQ(::kill(pid, 0), -1) << pid;
        EXPECT_THAT(temporary_leftovers(), IsEmpty());
        // The partial burn-in output must be gone too.
        for (const auto& name : names_in(job_folder())) EXPECT_NE(name, "video_subbed.mp4");
        // Reset so that the next case's chat requests are translated normally.
        chat_reply.reset();
    }
}

} // namespace
} // namespace corvellan::lib
