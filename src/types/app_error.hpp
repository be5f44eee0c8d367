#pragma once

#include "platform/error/error.hpp"

#include <string>
#include <string_view>

namespace corvellan::types {

// The back end's error vocabulary. The kind order is the declaration order the variants keep.
class AppError {
public:
    enum class Kind {
        FfmpegNotFound,
        FfmpegInstallFailed,
        AudioExtractionFailed,
        SubtitleBurnFailed,
        ApiRequestFailed,
        InvalidApiKey,
        TranscriptionFailed,
        TranslationFailed,
        FileError,
        InvalidVideo,
        InvalidUtf8Path,
        FfmpegChecksumMismatch,
    };

    static AppError FfmpegNotFound() { return AppError(Kind::FfmpegNotFound, {}); }
    static AppError FfmpegInstallFailed(std::string text) {
        return AppError(Kind::FfmpegInstallFailed, std::move(text));
    }
    static AppError AudioExtractionFailed(std::string text) {
        return AppError(Kind::AudioExtractionFailed, std::move(text));
    }
    static AppError SubtitleBurnFailed(std::string text) { return AppError(Kind::SubtitleBurnFailed, std::move(text)); }
    static AppError ApiRequestFailed(std::string text) { return AppError(Kind::ApiRequestFailed, std::move(text)); }
    static AppError InvalidApiKey() { return AppError(Kind::InvalidApiKey, {}); }
    static AppError TranscriptionFailed(std::string text) {
        return AppError(Kind::TranscriptionFailed, std::move(text));
    }
    static AppError TranslationFailed(std::string text) { return AppError(Kind::TranslationFailed, std::move(text)); }
    static AppError FileError(std::string text) { return AppError(Kind::FileError, std::move(text)); }
    static AppError InvalidVideo(std::string text) { return AppError(Kind::InvalidVideo, std::move(text)); }
    static AppError InvalidUtf8Path() { return AppError(Kind::InvalidUtf8Path, {}); }
    static AppError FfmpegChecksumMismatch() { return AppError(Kind::FfmpegChecksumMismatch, {}); }

    // One of the variants that carry a text (`&AppError::FfmpegInstallFailed`).
    using Variant = AppError (*)(std::string);
    // The one way a failure becomes a record: the variant whose text is `prefix` followed by the
    // failure's outermost message.
    static AppError from(Variant variant, const platform::Error& cause, std::string_view prefix = {});

    [[nodiscard]] Kind kind() const { return kind_; }
    // The payload of the eight variants that carry a text; empty for the others.
    [[nodiscard]] const std::string& text() const { return text_; }
    [[nodiscard]] bool has_payload() const;

    // The display text: the variant's fixed text, with the payload appended unchanged.
    [[nodiscard]] std::string message() const;
    // The diagnostic form: `Name` or `Name("payload")` with quotes and backslashes escaped.
    [[nodiscard]] std::string debug() const;

    friend bool operator==(const AppError&, const AppError&) = default;

private:
    AppError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

    Kind kind_;
    std::string text_;
};

// The record as a failure: its display text is the outermost message, over the chain of `cause`
// when the record was made from one, so that the causes stay for diagnosis.
[[nodiscard]] platform::Error to_error(const AppError& record);
[[nodiscard]] platform::Error to_error(const AppError& record, platform::Error cause);
// A failure told as a variant of the record (`AppError::from`), its chain kept beneath.
[[nodiscard]] platform::Error recorded_as(AppError::Variant variant, platform::Error cause,
                                          std::string_view prefix = {});

} // namespace corvellan::types
