// Peak resident memory of one transcription upload: the audio file is streamed from disk, so a file
// of hundreds of megabytes must cost no more memory than a tiny one.
//   upload_memory <bytes>
// The scripted service runs in a child process, so that only the uploading process is measured.

#include "groq/transcribe.hpp"

#include "child_server.hpp"
#include "fake_service.hpp"
#include "measuring.hpp"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace corvellan;

using bench::peak_resident_kib;

// mkdtemp replaces the XXXXXX in the string's own buffer, so the folder name is read back from
// `pattern` afterwards. Throws if no folder can be made; the caller removes the whole parent
// folder when done.
std::filesystem::path write_audio(std::uint64_t bytes) {
    std::string pattern = (std::filesystem::temp_directory_path() / "corvellan-upload-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    auto path = std::filesystem::path(pattern) / "audio.flac";
    bench::write_patterned_file(path, bytes);
    return path;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: upload_memory <bytes>\n");
        return 2;
    }
    const std::uint64_t bytes = std::strtoull(argv[1], nullptr, 10);
    const auto audio = write_audio(bytes);

    // The service lives in a child process, so its memory is not counted here. Its reply echoes
    // the size of the first multipart part, or 0 with no parts, as the text of segment 0, letting
    // the parent check how many bytes arrived.
    bench::ChildServer server([](const bench::ChildServer::Release& serve_until_released) {
        testing::FakeService service;
        service.set_record_limit(0);
        service.set_handler([](const testing::RecordedRequest& request) {
            return testing::Reply::json(
                200, R"({"text":"x","segments":[{"id":0,"start":0,"end":1,"text":")" +
                         std::to_string(request.parts.empty() ? 0 : request.parts.front().size) + R"("}]})");
        });
        serve_until_released(service.port());
    });
    const int port = server.port();
    // Peak RSS is a high-water mark, so `before` is the baseline and `peak`, read after the call,
    // covers everything the upload ever held.
    const long before = peak_resident_kib();
    auto client =
        groq::GroqClient::create("gsk_benchmark_key_0000", "http://127.0.0.1:" + std::to_string(port) + "/v1");
    if (!client) return 1;
    const auto started = std::chrono::steady_clock::now();
    auto transcript = groq::transcribe(*client, audio);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const long peak = peak_resident_kib();

    // The temporary folder is removed before the result is checked, so a failed upload leaves no
    // file behind.
    std::filesystem::remove_all(audio.parent_path());
    if (!transcript) {
        std::fprintf(stderr, "upload failed: %s\n", transcript.error().describe().c_str());
        return 1;
    }
    const std::string received = transcript->segments.at(0).text;
    std::printf("file %llu bytes, service received %s bytes in the file part, %.2f s (%.0f MB/s), peak RSS %ld KiB "
                "(%ld KiB before the "
                "upload)\n",
                static_cast<unsigned long long>(bytes), received.c_str(), seconds,
                seconds > 0 ? static_cast<double>(bytes) / 1e6 / seconds : 0.0, peak, before);
    // Exits 0 only when the service reports exactly the file's byte count in the file part.
    return received == std::to_string(bytes) ? 0 : 1;
}
