/*
 * Builds an AssetStore from paths and texts for tests. Each text is Brotli-compressed when added,
 * and make() lays the entries out with a perfect hash over their paths.
 */
#pragma once

#include "shell/asset_store.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace corvellan::shell::testing {

inline std::vector<std::uint8_t> brotli(std::string_view text) {
    // BrotliEncoderMaxCompressedSize bounds the output for this input length. The arguments 5 and
    // 22 are the quality and the window size. size goes in as the buffer's length and comes back
    // as the bytes written, so the resize trims the rest.
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, text.size(),
                                      reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()));
    out.resize(size);
    return out;
}

// A store made in the test: the generator's table shape over streams the test controls. Keep it
// alive as long as the store made from it.
struct TestStore {
    std::vector<std::string> paths;
    std::vector<std::vector<std::uint8_t>> streams;
    std::vector<HashSource> scripts;
    std::vector<HashSource> page_sources;
    std::vector<HtmlHashes> pages;

    void add(std::string path, std::string_view text) {
        paths.push_back(std::move(path));
        streams.push_back(brotli(text));
    }

    AssetStore make() {
        // Cleared first so a second make() does not append the entries again. The keys are views
        // of paths, so paths must not change while the hash is built.
        entries_.clear();
        std::vector<std::string_view> keys;
        for (std::size_t i = 0; i < paths.size(); ++i) {
            entries_.push_back({paths[i], streams[i]});
            keys.push_back(paths[i]);
        }
        auto made = make_perfect_hash(keys);
        // On failure the test is marked failed and hash_ keeps what it held before, so a store is
        // still returned.
        EXPECT_TRUE(made);
        if (made) hash_ = std::move(*made);
        return AssetStore(AssetTable{entries_, hash_.slots, hash_.seeds, scripts, pages});
    }

private:
    std::vector<EmbeddedAsset> entries_;
    PerfectHash hash_;
};

} // namespace corvellan::shell::testing
