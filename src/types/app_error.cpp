/*
 * Gives each AppError kind its name, display text and payload flag from a table indexed by the
 * kind's numeric value, so the rows must follow the enum's declaration order. message and debug
 * both read that row. from, to_error and recorded_as convert a platform::Error into a record and
 * back into an Error whose outermost message is the record's display text.
 */
#include "types/app_error.hpp"

#include <array>
#include <string_view>

namespace corvellan::types {
namespace {

// One table row: the name used by debug, the fixed display text, and whether the record's text
// follows it.
struct VariantText {
    std::string_view name;
    std::string_view display;
    bool has_payload;
};

// The display text of every variant that carries a payload ends in ": ", so message can append the
// payload directly.
constexpr std::array<VariantText, 12> variants{{
    {"FfmpegNotFound", "FFmpeg not found in system", false},
    {"FfmpegInstallFailed", "FFmpeg installation failed: ", true},
    {"AudioExtractionFailed", "Audio extraction failed: ", true},
    {"SubtitleBurnFailed", "Subtitle burning failed: ", true},
    {"ApiRequestFailed", "API request failed: ", true},
    {"InvalidApiKey", "Invalid API key", false},
    {"TranscriptionFailed", "Transcription failed: ", true},
    {"TranslationFailed", "Translation failed: ", true},
    {"FileError", "File operation failed: ", true},
    {"InvalidVideo", "Invalid video file: ", true},
    {"InvalidUtf8Path", "Invalid UTF-8 in path", false},
    {"FfmpegChecksumMismatch", "FFmpeg checksum mismatch - possible tampering", false},
}};

// std::array::at throws std::out_of_range for a kind outside the table instead of reading past its
// end.
const VariantText& of(AppError::Kind kind) { return variants.at(static_cast<std::size_t>(kind)); }

} // namespace

// Only the cause's outermost message is used. For example, AudioExtractionFailed with prefix "x: "
// over a cause whose outermost message is "y" holds "x: y", and its message is "Audio extraction
// failed: x: y".
AppError AppError::from(Variant variant, const platform::Error& cause, std::string_view prefix) {
    std::string text(prefix);
    text += cause.outermost();
    return variant(std::move(text));
}

platform::Error to_error(const AppError& record) { return platform::Error(record.message()); }

// The record's display text becomes the new outermost context, with the whole chain of the cause
// kept beneath it.
platform::Error to_error(const AppError& record, platform::Error cause) {
    return std::move(cause).add_context(record.message());
}

// The record is built from the cause before the cause is moved into to_error; the reverse order
// would read a moved-from error.
platform::Error recorded_as(AppError::Variant variant, platform::Error cause, std::string_view prefix) {
    const AppError record = AppError::from(variant, cause, prefix);
    return to_error(record, std::move(cause));
}

bool AppError::has_payload() const { return of(kind_).has_payload; }

std::string AppError::message() const {
    const auto& v = of(kind_);
    std::string out(v.display);
    if (v.has_payload) out += text_;
    return out;
}

std::string AppError::debug() const {
    const auto& v = of(kind_);
    std::string out(v.name);
    // A kind without a payload gives just its name, such as "InvalidApiKey".
    if (!v.has_payload) return out;
    out += "(\"";
    // A payload a"b is written as FileError("a\"b").
    for (char c : text_) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += "\")";
    return out;
}

} // namespace corvellan::types
