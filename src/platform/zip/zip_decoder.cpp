/*
 * Builds a streaming decoder for a ZIP entry's compression method. Each decoder holds the entry's
 * whole compressed bytes as a span and uses them up as decode fills the caller's buffers. It
 * reports finished once its stream has ended. Stored entries are copied, Deflate, BZIP2, LZMA, XZ
 * and Zstandard go through their C libraries, and Deflate64 goes to Deflate64Decoder.
 * make_zip_decoder runs each decoder's library setup and turns a failure into an error before
 * handing the decoder out. An entry counts as truncated when its input is gone but output space
 * remains and the stream has not ended.
 */
#include "platform/zip/zip_decoder.hpp"

#include "platform/zip/deflate64.hpp"

#include <bzlib.h>
#include <fmt/format.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace corvellan::platform {
namespace {

// Each failure message names the archive format, the method and a detail.
Error corrupt(std::string_view method, std::string_view detail) {
    return Error(fmt::format("invalid Zip archive: corrupt {} data ({})", method, detail));
}

Error truncated(std::string_view method) { return corrupt(method, "unexpected end of data"); }

constexpr unsigned lzma_properties_size = 5;
// What an LZMA or XZ entry may make the decoder reserve. Far above what any encoder preset asks
// for, far below what a forged header can: the declared sizes are not checked until the end.
constexpr std::uint64_t lzma_memory_limit = 256ULL << 20;

// The C libraries count their input in unsigned int; larger entries are fed in slices.
unsigned int slice(std::size_t size) { return static_cast<unsigned int>(std::min<std::size_t>(size, UINT_MAX)); }

class StoredDecoder final : public ZipDecoder {
public:
    explicit StoredDecoder(std::span<const std::uint8_t> input) : input_(input) {}

    // Copies as much as fits and moves past it. The entry is finished once every input byte has
    // been handed out.
    Result<std::size_t> decode(std::span<std::uint8_t> output) override {
        const auto count = std::min(output.size(), input_.size());
        if (count > 0) std::memcpy(output.data(), input_.data(), count);
        input_ = input_.subspan(count);
        return count;
    }
    [[nodiscard]] bool finished() const override { return input_.empty(); }

private:
    std::span<const std::uint8_t> input_;
};

class DeflateDecoder final : public ZipDecoder {
public:
    explicit DeflateDecoder(std::span<const std::uint8_t> input) : input_(input) {}
    // ready_ makes sure inflateEnd runs only on a stream that inflateInit2 set up.
    ~DeflateDecoder() override {
        if (ready_) inflateEnd(&stream_);
    }
    DeflateDecoder(const DeflateDecoder&) = delete;
    DeflateDecoder& operator=(const DeflateDecoder&) = delete;

    Result<void> init() {
        // Negative window bits: a raw Deflate stream, as ZIP stores it, without zlib's header.
        if (inflateInit2(&stream_, -MAX_WBITS) != Z_OK)
            return fail("invalid Zip archive: cannot start Deflate decoder");
        ready_ = true;
        return {};
    }

    Result<std::size_t> decode(std::span<std::uint8_t> output) override {
        std::size_t written = 0;
        // Each round points zlib at the remaining input and output, until the caller's buffer is
        // full or the stream ends. slice caps both counts, so input beyond UINT_MAX is reached in
        // later rounds.
        while (written < output.size() && !finished_) {
            const auto in = slice(input_.size());
            const auto out = slice(output.size() - written);
            stream_.next_in = const_cast<Bytef*>(input_.data());
            stream_.avail_in = in;
            stream_.next_out = output.data() + written;
            stream_.avail_out = out;
            const int status = inflate(&stream_, Z_NO_FLUSH);
            // avail_in and avail_out hold what zlib left unused, so the differences are what it
            // consumed and produced.
            input_ = input_.subspan(in - stream_.avail_in);
            written += out - stream_.avail_out;
            if (status == Z_STREAM_END) {
                finished_ = true;
            } else if (status == Z_BUF_ERROR || (status == Z_OK && input_.empty() && stream_.avail_out != 0)) {
                return fail(truncated("Deflate"));
            } else if (status != Z_OK) {
                return fail(corrupt("Deflate", stream_.msg != nullptr ? stream_.msg : "decoder error"));
            }
        }
        return written;
    }
    [[nodiscard]] bool finished() const override { return finished_; }

private:
    std::span<const std::uint8_t> input_;
    z_stream stream_{};
    bool ready_ = false;
    bool finished_ = false;
};

class Deflate64Adapter final : public ZipDecoder {
public:
    explicit Deflate64Adapter(std::span<const std::uint8_t> input) : decoder_(input) {}
    Result<std::size_t> decode(std::span<std::uint8_t> output) override { return decoder_.decode(output); }
    [[nodiscard]] bool finished() const override { return decoder_.finished(); }

private:
    Deflate64Decoder decoder_;
};

class Bzip2Decoder final : public ZipDecoder {
public:
    explicit Bzip2Decoder(std::span<const std::uint8_t> input) : input_(input) {}
    ~Bzip2Decoder() override {
        if (ready_) BZ2_bzDecompressEnd(&stream_);
    }
    Bzip2Decoder(const Bzip2Decoder&) = delete;
    Bzip2Decoder& operator=(const Bzip2Decoder&) = delete;

    Result<void> init() {
        // The zeros ask bzlib for no diagnostic output and for its normal, not reduced-memory,
        // mode.
        if (BZ2_bzDecompressInit(&stream_, 0, 0) != BZ_OK)
            return fail("invalid Zip archive: cannot start BZIP2 decoder");
        ready_ = true;
        return {};
    }

    Result<std::size_t> decode(std::span<std::uint8_t> output) override {
        std::size_t written = 0;
        while (written < output.size() && !finished_) {
            const auto in = slice(input_.size());
            const auto out = slice(output.size() - written);
            // bzlib's interface is not const-correct; it never writes to its input.
            stream_.next_in = reinterpret_cast<char*>(const_cast<std::uint8_t*>(input_.data()));
            stream_.avail_in = in;
            stream_.next_out = reinterpret_cast<char*>(output.data() + written);
            stream_.avail_out = out;
            const int status = BZ2_bzDecompress(&stream_);
            input_ = input_.subspan(in - stream_.avail_in);
            written += out - stream_.avail_out;
            if (status == BZ_STREAM_END) {
                finished_ = true;
            } else if (status != BZ_OK) {
                // An allocation failure is told apart from every other failure, which is reported
                // as a bad stream.
                return fail(corrupt("BZIP2", status == BZ_MEM_ERROR ? "out of memory" : "bad stream"));
            } else if (input_.empty() && stream_.avail_out != 0) {
                return fail(truncated("BZIP2"));
            }
        }
        return written;
    }
    [[nodiscard]] bool finished() const override { return finished_; }

private:
    std::span<const std::uint8_t> input_;
    bz_stream stream_{};
    bool ready_ = false;
    bool finished_ = false;
};

// Turns liblzma's status codes into the detail text of a corrupt-data error.
std::string_view lzma_problem(lzma_ret status) {
    switch (status) {
    case LZMA_MEM_ERROR:
        return "out of memory";
    case LZMA_MEMLIMIT_ERROR:
        return "memory limit reached";
    case LZMA_FORMAT_ERROR:
        return "not in the expected format";
    case LZMA_OPTIONS_ERROR:
        return "unsupported options";
    case LZMA_DATA_ERROR:
        return "bad stream";
    case LZMA_BUF_ERROR:
        return "unexpected end of data";
    default:
        return "decoder error";
    }
}

// Shared by the LZMA and XZ methods: both run liblzma over the whole input in memory.
class LzmaFamilyDecoder final : public ZipDecoder {
public:
    LzmaFamilyDecoder(std::string_view method, std::span<const std::uint8_t> input) : method_(method), input_(input) {}
    ~LzmaFamilyDecoder() override { lzma_end(&stream_); }
    LzmaFamilyDecoder(const LzmaFamilyDecoder&) = delete;
    LzmaFamilyDecoder& operator=(const LzmaFamilyDecoder&) = delete;

    lzma_stream& stream() { return stream_; }

    Result<std::size_t> decode(std::span<std::uint8_t> output) override {
        std::size_t written = 0;
        while (written < output.size() && !finished_) {
            const auto out = output.size() - written;
            stream_.next_in = input_.data();
            // liblzma counts input in size_t, so unlike zlib and bzlib the whole remainder is
            // passed in each round.
            stream_.avail_in = input_.size();
            stream_.next_out = output.data() + written;
            stream_.avail_out = out;
            // LZMA_FINISH once everything is handed over makes a cut-off stream an error at once.
            const lzma_ret status = lzma_code(&stream_, LZMA_FINISH);
            // avail_in is what liblzma left unread, so input_ moves past exactly what it consumed.
            input_ = input_.subspan(input_.size() - stream_.avail_in);
            written += out - stream_.avail_out;
            if (status == LZMA_STREAM_END)
                finished_ = true;
            else if (status != LZMA_OK)
                return fail(corrupt(method_, lzma_problem(status)));
        }
        return written;
    }
    [[nodiscard]] bool finished() const override { return finished_; }

private:
    std::string_view method_;
    std::span<const std::uint8_t> input_;
    lzma_stream stream_ = LZMA_STREAM_INIT;
    bool finished_ = false;
};

// ZIP's LZMA entries start with a 4-byte header (the encoder's version and the size of the
// properties, always 5), then the properties, then a raw LZMA stream that may or may not end in
// an end marker (general-purpose flag 1 says which; liblzma detects it on its own).
Result<std::unique_ptr<ZipDecoder>> make_lzma(std::span<const std::uint8_t> input, std::uint64_t uncompressed_size) {
    // Nine bytes is the least an entry can hold: the 4 header bytes and the 5 property bytes.
    if (input.size() < 9) return fail(truncated("LZMA"));
    // Bytes 2 and 3 hold the properties size, little-endian. Bytes 0 and 1 are not read.
    const unsigned properties_size = input[2] | (input[3] << 8U);
    if (properties_size != lzma_properties_size) return fail(corrupt("LZMA", "unexpected properties size"));

    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
    // No allocator is passed, so liblzma allocates the decoded options with the default allocator,
    // and std::free releases them below.
    if (lzma_properties_decode(&filters[0], nullptr, input.data() + 4, properties_size) != LZMA_OK)
        return fail(corrupt("LZMA", "bad properties"));
    std::unique_ptr<lzma_options_lzma, decltype(&std::free)> options(
        static_cast<lzma_options_lzma*>(filters[0].options), &std::free);
    // A dictionary larger than the content is never used; capping it spares memory.
    const auto useful = std::max<std::uint64_t>(uncompressed_size, LZMA_DICT_SIZE_MIN);
    if (options->dict_size > useful) options->dict_size = static_cast<std::uint32_t>(useful);
    // After the cap this only triggers when the content itself exceeds 256 MiB.
    if (options->dict_size > lzma_memory_limit) return fail(corrupt("LZMA", "dictionary larger than 256 MiB"));
    // With the size set and the end-marker flag, the LZMA1EXT decoder stops at the declared
    // uncompressed size or at an end marker, whichever the stream has.
    options->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    lzma_set_ext_size(*options, uncompressed_size);
    filters[0].id = LZMA_FILTER_LZMA1EXT;

    // The raw stream starts after the 4-byte header and the properties.
    auto decoder = std::make_unique<LzmaFamilyDecoder>("LZMA", input.subspan(4 + properties_size));
    if (const auto status = lzma_raw_decoder(&decoder->stream(), filters); status != LZMA_OK)
        return fail(corrupt("LZMA", lzma_problem(status)));
    return decoder;
}

Result<std::unique_ptr<ZipDecoder>> make_xz(std::span<const std::uint8_t> input) {
    auto decoder = std::make_unique<LzmaFamilyDecoder>("XZ", input);
    // lzma_memory_limit bounds what the XZ decoder may allocate, as it does the LZMA dictionary.
    if (const auto status = lzma_stream_decoder(&decoder->stream(), lzma_memory_limit, 0); status != LZMA_OK)
        return fail(corrupt("XZ", lzma_problem(status)));
    return decoder;
}

class ZstdDecoder final : public ZipDecoder {
public:
    // ZSTD_createDStream gives null when it cannot allocate a stream. make_zip_decoder checks
    // ready() before handing the decoder out.
    explicit ZstdDecoder(std::span<const std::uint8_t> input) : input_(input), stream_(ZSTD_createDStream()) {}
    ~ZstdDecoder() override { ZSTD_freeDStream(stream_); }
    ZstdDecoder(const ZstdDecoder&) = delete;
    ZstdDecoder& operator=(const ZstdDecoder&) = delete;

    [[nodiscard]] bool ready() const { return stream_ != nullptr; }

    Result<std::size_t> decode(std::span<std::uint8_t> output) override {
        std::size_t written = 0;
        while (written < output.size() && !finished_) {
            ZSTD_inBuffer in{input_.data(), input_.size(), 0};
            ZSTD_outBuffer out{output.data() + written, output.size() - written, 0};
            const std::size_t status = ZSTD_decompressStream(stream_, &out, &in);
            input_ = input_.subspan(in.pos);
            written += out.pos;
            if (ZSTD_isError(status)) return fail(corrupt("Zstandard", ZSTD_getErrorName(status)));
            // 0 closes a frame; further input would be a following frame of the same content.
            if (status == 0 && input_.empty())
                finished_ = true;
            else if (input_.empty() && out.pos < out.size)
                return fail(truncated("Zstandard"));
        }
        return written;
    }
    [[nodiscard]] bool finished() const override { return finished_; }

private:
    std::span<const std::uint8_t> input_;
    ZSTD_DStream* stream_;
    bool finished_ = false;
};

} // namespace

// Accepts the same method numbers that make_zip_decoder has cases for.
bool is_supported_zip_method(std::uint16_t method) {
    switch (method) {
    case zip_method::stored:
    case zip_method::deflate:
    case zip_method::deflate64:
    case zip_method::bzip2:
    case zip_method::lzma:
    case zip_method::zstd:
    case zip_method::xz:
        return true;
    default:
        return false;
    }
}

// Only LZMA reads uncompressed_size, to cap the dictionary and tell the decoder where the content
// ends.
Result<std::unique_ptr<ZipDecoder>> make_zip_decoder(std::uint16_t method, std::span<const std::uint8_t> compressed,
                                                     std::uint64_t uncompressed_size) {
    switch (method) {
    case zip_method::stored:
        return std::make_unique<StoredDecoder>(compressed);
    case zip_method::deflate: {
        auto decoder = std::make_unique<DeflateDecoder>(compressed);
        if (auto started = decoder->init(); !started) return fail(started.error());
        return decoder;
    }
    case zip_method::deflate64:
        return std::make_unique<Deflate64Adapter>(compressed);
    case zip_method::bzip2: {
        auto decoder = std::make_unique<Bzip2Decoder>(compressed);
        if (auto started = decoder->init(); !started) return fail(started.error());
        return decoder;
    }
    case zip_method::lzma:
        return make_lzma(compressed, uncompressed_size);
    case zip_method::zstd: {
        auto decoder = std::make_unique<ZstdDecoder>(compressed);
        if (!decoder->ready()) return fail("invalid Zip archive: cannot start Zstandard decoder");
        return decoder;
    }
    case zip_method::xz:
        return make_xz(compressed);
    default:
        // Any other method number is reported as unsupported, with the number in the message.
        return fail(fmt::format("unsupported Zip archive: compression method {} is not supported", method));
    }
}

} // namespace corvellan::platform
