#pragma once

#include "groq/groq_client.hpp"
#include "groq/wire_records.hpp"
#include "platform/error/error.hpp"

#include <filesystem>
#include <stop_token>
#include <string>

namespace corvellan::groq {

// Uploads the audio file to "/audio/transcriptions" and reads the timed transcript. The file is
// streamed from disk, never loaded whole. Failures (outermost messages): "Failed to open audio file",
// the HTTP client's send error, "Transcription failed" for a status outside 200..299, the HTTP
// client's body error, "error decoding response body".
platform::Result<WhisperResponse> transcribe(const GroqClient& client, const std::filesystem::path& audio_path,
                                             std::stop_token stop = {});

// The file name sent with the upload: the path's last component when it has one that is valid UTF-8,
// otherwise "audio.flac".
std::string upload_file_name(const std::filesystem::path& audio_path);

} // namespace corvellan::groq
