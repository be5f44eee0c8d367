#include "subtitles/writers.hpp"

#include "subtitles/cue_text.hpp"
#include "subtitles/cue_time.hpp"
#include "subtitles/wrap.hpp"

#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>
#include <utility>

namespace corvellan::subtitles {
namespace {

// Owns the descriptor of the file being written. The pieces of a cue go straight to the file, so
// a failed write leaves exactly what was written before it.
class OutputFile {
public:
    static platform::Result<OutputFile> create(const std::filesystem::path& path, const char* failure) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0) return platform::fail(platform::Error::from_errno(errno).add_context(failure));
        return OutputFile(fd);
    }

    OutputFile(OutputFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    OutputFile& operator=(OutputFile&&) = delete;
    ~OutputFile() {
        if (fd_ >= 0) ::close(fd_);
    }

    platform::Result<void> write(std::string_view bytes) {
        while (!bytes.empty()) {
            const auto written = ::write(fd_, bytes.data(), bytes.size());
            if (written < 0) {
                if (errno == EINTR) continue;
                return platform::fail(platform::Error::from_errno(errno));
            }
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
        return {};
    }

private:
    explicit OutputFile(int fd) : fd_(fd) {}
    int fd_;
};

std::string cue_timing(const types::TranslatedSegment& segment, char separator) {
    std::string out = format_cue_time(segment.start, separator);
    out += " --> ";
    out += format_cue_time(segment.end, separator);
    out += '\n';
    return out;
}

} // namespace

platform::Result<void> write_srt(const std::vector<types::TranslatedSegment>& segments,
                                 const std::filesystem::path& path) {
    auto file = OutputFile::create(path, "Failed to create SRT file");
    if (!file) return platform::fail(std::move(file.error()));
    std::size_t number = 0;
    for (const auto& segment : segments) {
        const std::string counter = std::to_string(++number) + '\n';
        const std::string timing = cue_timing(segment, ',');
        const std::string text = srt_cue_text(wrap_subtitle_text(segment.text_fr)) + "\n\n";
        for (std::string_view piece : {std::string_view(counter), std::string_view(timing), std::string_view(text)})
            if (auto written = file->write(piece); !written) return written;
    }
    return {};
}

platform::Result<void> write_vtt(const std::vector<types::TranslatedSegment>& segments,
                                 const std::filesystem::path& path) {
    auto file = OutputFile::create(path, "Failed to create VTT file");
    if (!file) return platform::fail(std::move(file.error()));
    if (auto written = file->write("WEBVTT\n\n"); !written) return written;
    for (const auto& segment : segments) {
        const std::string timing = cue_timing(segment, '.');
        const std::string text = vtt_cue_text(wrap_subtitle_text(segment.text_fr)) + "\n\n";
        for (std::string_view piece : {std::string_view(timing), std::string_view(text)})
            if (auto written = file->write(piece); !written) return written;
    }
    return {};
}

} // namespace corvellan::subtitles
