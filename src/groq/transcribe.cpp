/*
 * Uploads an audio file as a multipart form to the transcription endpoint and decodes the verbose
 * JSON answer into a WhisperResponse. upload_file_name picks the name sent with the file part.
 * transcribe opens the file, builds the request from the client's URL, authorization and audio
 * model, sends it under the stop token, checks the status, reads the body and hands it to
 * read_whisper_response. Each failure returns at once with its own message.
 */
#include "groq/transcribe.hpp"

#include "platform/log/log.hpp"
#include "platform/os/paths.hpp"

namespace corvellan::groq {

std::string upload_file_name(const std::filesystem::path& audio_path) {
    // The last named component: trailing separators and "." components do not count, and a path
    // that ends in ".." or is a root has none.
    std::string last;
    // relative_path drops any root, so "/" yields no components and falls back to the default
    // name; for "dir/song.flac/" the components are "dir", "song.flac" and an empty one, so the
    // name is "song.flac".
    for (const auto& component : audio_path.relative_path()) {
        const std::string piece = component.string();
        if (piece.empty() || piece == ".") continue;
        last = piece;
    }
    // A path ending in "..", such as "a/..", falls back too, as does a name whose bytes are not
    // valid UTF-8.
    if (last.empty() || last == ".." || !platform::is_valid_utf8(last)) return "audio.flac";
    return last;
}

platform::Result<WhisperResponse> transcribe(const GroqClient& client, const std::filesystem::path& audio_path,
                                             std::stop_token stop) {
    log::info(log::target::groq, "🎤 Transcribing with Groq Whisper...");
    std::string file_name = upload_file_name(audio_path);
    auto file = platform::http::ReadableFile::open(audio_path);
    // add_context keeps the open error beneath the "Failed to open audio file" message.
    if (!file) return platform::fail(std::move(file.error()).add_context("Failed to open audio file"));

    platform::http::Request request;
    request.method = platform::http::Method::Post;
    request.url = client.url("/audio/transcriptions");
    request.headers.push_back(client.authorization());
    // Only the file part carries a file name and content type; the other parts are plain text
    // fields, the temperature included.
    request.body = platform::http::MultipartForm{{
        {"file", std::move(*file), std::move(file_name), "audio/flac"},
        {"model", client.audio_model(), std::nullopt, std::nullopt},
        {"language", std::string("en"), std::nullopt, std::nullopt},
        {"response_format", std::string("verbose_json"), std::nullopt, std::nullopt},
        {"temperature", std::string("0.0"), std::nullopt, std::nullopt},
    }};
    auto response = client.http_client().send(std::move(request), stop);
    if (!response) return platform::propagate(response);
    // The body of a non-2xx answer is never read.
    if (response->status() < 200 || response->status() > 299) return platform::fail("Transcription failed");

    auto body = response->bytes(stop);
    if (!body) return platform::propagate(body);
    auto transcript = read_whisper_response(*body);
    // The reader's own words stay below as the cause; the user sees the client's decoding text.
    if (!transcript) return platform::fail(platform::http::decoding_error(transcript.error().outermost()));
    log::info(log::target::groq, "✅ Transcription completed: {} segments", transcript->segments.size());
    return transcript;
}

} // namespace corvellan::groq
