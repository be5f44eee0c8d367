/*
 * Checks AppError's kinds and texts. A parameterised table pins each variant's kind, display
 * message and debug form. Separate tests pin the enum's numeric order and which variants carry a
 * text. A last test checks how a platform failure becomes an AppError record with its causes kept.
 * ErrorCase bundles an error with what it must report, and PrintTo gives each table row a short
 * name in gtest output.
 */
#include "types/app_error.hpp"

#include <gtest/gtest.h>

#include <string>

namespace corvellan::types {
namespace {

// message is the expected display text; debug is the expected debug form, which quotes the payload
// and escapes quotes and backslashes in it.
struct ErrorCase {
    AppError error;
    AppError::Kind kind;
    const char* message;
    const char* debug;
};

// Found by gtest through argument-dependent lookup. It prints the debug form up to its first '(',
// so a row shows only its variant name, such as AudioExtractionFailed; with no '(' the whole form
// is printed.
void PrintTo(const ErrorCase& c, std::ostream* out) {
    const std::string_view debug = c.debug;
    *out << debug.substr(0, debug.find('('));
}

class AppErrorTexts : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(AppErrorTexts, DisplayAndDebugForms) {
    const auto& c = GetParam();
    // The row passes only if kind, display text and debug text all match.
    EXPECT_EQ(c.error.kind(), c.kind);
    EXPECT_EQ(c.error.message(), c.message);
    EXPECT_EQ(c.error.debug(), c.debug);
}

using Kind = AppError::Kind;

// The twelve variants in their declaration order; the payload-carrying ones with a payload that
// shows how it is appended (unchanged) and how the debug form escapes it.
INSTANTIATE_TEST_SUITE_P(
    Table, AppErrorTexts,
    ::testing::Values(
        ErrorCase{AppError::FfmpegNotFound(), Kind::FfmpegNotFound, "FFmpeg not found in system", "FfmpegNotFound"},
        ErrorCase{AppError::FfmpegInstallFailed("Download failed: error sending request for url (https://h/x.zip)"),
                  Kind::FfmpegInstallFailed,
                  "FFmpeg installation failed: Download failed: error sending request for url (https://h/x.zip)",
                  R"~(FfmpegInstallFailed("Download failed: error sending request for url (https://h/x.zip)"))~"},
        ErrorCase{AppError::AudioExtractionFailed("exit status: 1"), Kind::AudioExtractionFailed,
                  "Audio extraction failed: exit status: 1", R"(AudioExtractionFailed("exit status: 1"))"},
        ErrorCase{AppError::SubtitleBurnFailed(R"(say "no")"), Kind::SubtitleBurnFailed,
                  R"(Subtitle burning failed: say "no")", R"(SubtitleBurnFailed("say \"no\""))"},
        ErrorCase{AppError::ApiRequestFailed(R"(C:\temp)"), Kind::ApiRequestFailed, R"(API request failed: C:\temp)",
                  R"(ApiRequestFailed("C:\\temp"))"},
        ErrorCase{AppError::InvalidApiKey(), Kind::InvalidApiKey, "Invalid API key", "InvalidApiKey"},
        ErrorCase{AppError::TranscriptionFailed(""), Kind::TranscriptionFailed,
                  "Transcription failed: ", R"(TranscriptionFailed(""))"},
        ErrorCase{AppError::TranslationFailed(" padded "), Kind::TranslationFailed, "Translation failed:  padded ",
                  R"(TranslationFailed(" padded "))"},
        ErrorCase{AppError::FileError("é→"), Kind::FileError, "File operation failed: é→", R"(FileError("é→"))"},
        ErrorCase{AppError::InvalidVideo("too large"), Kind::InvalidVideo, "Invalid video file: too large",
                  R"(InvalidVideo("too large"))"},
        ErrorCase{AppError::InvalidUtf8Path(), Kind::InvalidUtf8Path, "Invalid UTF-8 in path", "InvalidUtf8Path"},
        ErrorCase{AppError::FfmpegChecksumMismatch(), Kind::FfmpegChecksumMismatch,
                  "FFmpeg checksum mismatch - possible tampering", "FfmpegChecksumMismatch"}));

// Pins the underlying values of the first, sixth, eleventh and twelfth variants, so inserting or
// reordering variants breaks this test.
TEST(AppErrorTexts, VariantsKeepTheirDeclarationOrder) {
    EXPECT_EQ(static_cast<int>(Kind::FfmpegNotFound), 0);
    EXPECT_EQ(static_cast<int>(Kind::InvalidApiKey), 5);
    EXPECT_EQ(static_cast<int>(Kind::InvalidUtf8Path), 10);
    EXPECT_EQ(static_cast<int>(Kind::FfmpegChecksumMismatch), 11);
}

TEST(AppErrorTexts, OnlyEightVariantsCarryAText) {
    int with_text = 0;
    // All twelve factories are listed once; the four without an argument are expected to report no
    // payload.
    for (const auto& error :
         {AppError::FfmpegNotFound(), AppError::FfmpegInstallFailed("x"), AppError::AudioExtractionFailed("x"),
          AppError::SubtitleBurnFailed("x"), AppError::ApiRequestFailed("x"), AppError::InvalidApiKey(),
          AppError::TranscriptionFailed("x"), AppError::TranslationFailed("x"), AppError::FileError("x"),
          AppError::InvalidVideo("x"), AppError::InvalidUtf8Path(), AppError::FfmpegChecksumMismatch()})
        with_text += error.has_payload() ? 1 : 0;
    // Twelve variants less the four taking no argument leaves 8.
    EXPECT_EQ(with_text, 8);
}

// A failure told as a record shows the record's display text, and keeps its causes beneath it.
TEST(AppErrorFromFailure, ShowsTheRecordOverTheCauses) {
    // The cause's message is wrapped in one context line, so the chain has two levels.
    auto cause = platform::Error("No space left on device").add_context("Failed to write ffmpeg.exe");
    // The prefix goes before the cause's outermost text to make the record's payload: "ZIP
    // extraction failed: " plus "Failed to write ffmpeg.exe". The record's display text then adds
    // "FFmpeg installation failed: " in front.
    const auto recorded = recorded_as(&AppError::FfmpegInstallFailed, std::move(cause), "ZIP extraction failed: ");
    EXPECT_EQ(recorded.outermost(), "FFmpeg installation failed: ZIP extraction failed: Failed to write ffmpeg.exe");
    // The causes stay below the record, outermost first, joined by ": ".
    EXPECT_EQ(recorded.describe_causes(), "Failed to write ffmpeg.exe: No space left on device");

    // With no context, the payload is just the platform error's own message.
    EXPECT_EQ(AppError::from(&AppError::ApiRequestFailed, platform::Error("builder error")),
              AppError::ApiRequestFailed("builder error"));
    // A record with no payload converts to an error whose description is only the record's display
    // text.
    const auto alone = to_error(AppError::FfmpegChecksumMismatch());
    EXPECT_EQ(alone.describe(), "FFmpeg checksum mismatch - possible tampering");
}

} // namespace
} // namespace corvellan::types
