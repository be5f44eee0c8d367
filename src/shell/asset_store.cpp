/*
 * Looks up the build's embedded, Brotli-compressed page files through a perfect-hash table and
 * hands them out decompressed, with the hash sources a page's content security policy gets. `get`
 * finds the entry with `find` and runs its stream through `brotli_decompress` on every call, while
 * `csp_hashes` reads only the table's hash lists.
 */
#include "shell/asset_store.hpp"

#include <brotli/decode.h>

#include <memory>

namespace corvellan::shell {
namespace {

// Lets the unique_ptr free the decoder on every return path of brotli_decompress, the failing ones
// included.
struct DecoderDeleter {
    void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

} // namespace

std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stream) {
    std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder) return std::nullopt;

    // Start with room for as many bytes as the stream has and grow as the output needs.
    std::vector<std::uint8_t> out(std::max<std::size_t>(stream.size(), 64));
    std::size_t produced = 0;
    const std::uint8_t* next_in = stream.data();
    std::size_t available_in = stream.size();
    // Each turn gives the decoder the unused tail of `out`, and `produced` is recomputed from what
    // it left unused, so after a doubling the next turn resumes writing where the last one
    // stopped.
    for (;;) {
        std::uint8_t* next_out = out.data() + produced;
        std::size_t available_out = out.size() - produced;
        const BrotliDecoderResult result =
            BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        produced = out.size() - available_out;
        switch (result) {
        case BROTLI_DECODER_RESULT_SUCCESS:
            // Bytes after the last meta-block mean the stream is not the one the build wrote.
            if (available_in != 0) return std::nullopt;
            out.resize(produced);
            return out;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
            // A 100-byte stream starts with 100 bytes of room, then 200, 400 and so on until the
            // whole output fits.
            out.resize(out.size() * 2);
            break;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
            // The whole stream was given: it is truncated.
        case BROTLI_DECODER_RESULT_ERROR:
        default:
            return std::nullopt;
        }
    }
}

// The first hash picks a bucket's seed and the second, with that seed, picks the slot. A slot only
// narrows the path to one candidate, so the path comparison at the end is what turns away paths
// the table was not built from.
const EmbeddedAsset* AssetStore::find(std::string_view path) const {
    if (table_.slots.empty() || table_.seeds.empty()) return nullptr;
    const std::uint32_t seed = table_.seeds[asset_path_hash(0, path) % table_.seeds.size()];
    const std::int32_t index = table_.slots[asset_path_hash(seed, path) % table_.slots.size()];
    if (index < 0 || static_cast<std::size_t>(index) >= table_.entries.size()) return nullptr;
    const EmbeddedAsset& entry = table_.entries[static_cast<std::size_t>(index)];
    return entry.path == path ? &entry : nullptr;
}

std::optional<std::vector<std::uint8_t>> AssetStore::get(std::string_view path) const {
    const EmbeddedAsset* entry = find(path);
    if (!entry) return std::nullopt;
    return brotli_decompress(entry->compressed);
}

// Every html_hashes entry whose path equals html_path adds its sources after the shared script
// hashes.
std::vector<HashSource> AssetStore::csp_hashes(std::string_view html_path) const {
    std::vector<HashSource> sources(table_.script_hashes.begin(), table_.script_hashes.end());
    for (const HtmlHashes& page : table_.html_hashes) {
        if (page.path == html_path) sources.insert(sources.end(), page.sources.begin(), page.sources.end());
    }
    return sources;
}

} // namespace corvellan::shell
