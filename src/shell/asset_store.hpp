#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvellan::shell {

struct HashSource {
    enum class Kind { Script, Style };
    Kind kind = Kind::Script;
    // A content-security-policy source such as 'sha256-...'.
    std::string_view text;
};

struct EmbeddedAsset {
    std::string_view path;
    // One complete Brotli stream.
    std::span<const std::uint8_t> compressed;
};

struct HtmlHashes {
    std::string_view path;
    std::span<const HashSource> sources;
};

// A perfect-hash table over the asset paths (hash and displace): a path's bucket is
// `hash(0, path) % seeds.size()`, its slot `hash(seeds[bucket], path) % slots.size()`, and the slot
// holds the index of the only entry that the path can be, or -1.
struct AssetTable {
    std::span<const EmbeddedAsset> entries;
    std::span<const std::int32_t> slots;
    std::span<const std::uint32_t> seeds;
    // Hash sources that every HTML page gets (one per script file).
    std::span<const HashSource> script_hashes;
    std::span<const HtmlHashes> html_hashes;
};

// The page's files, compressed, as the build embedded them. Read-only: any thread may ask.
class AssetStore {
public:
    explicit AssetStore(AssetTable table) : table_(table) {}

    // The decompressed bytes of exactly this path; nothing when no entry has it or its stream does
    // not decompress cleanly. Decompresses anew on every call.
    [[nodiscard]] std::optional<std::vector<std::uint8_t>> get(std::string_view path) const;
    [[nodiscard]] std::span<const EmbeddedAsset> list() const { return table_.entries; }
    // The script hashes followed by the page's own inline-script hashes, if the page has an entry.
    [[nodiscard]] std::vector<HashSource> csp_hashes(std::string_view html_path) const;

private:
    [[nodiscard]] const EmbeddedAsset* find(std::string_view path) const;

    AssetTable table_;
};

// The hash of the perfect-hash table, shared by the generator and the lookup.
[[nodiscard]] std::uint64_t asset_path_hash(std::uint64_t seed, std::string_view path);
struct PerfectHash {
    std::vector<std::uint32_t> seeds;
    std::vector<std::int32_t> slots;
};
// Builds the table for distinct paths; nothing when they are not distinct.
[[nodiscard]] std::optional<PerfectHash> make_perfect_hash(std::span<const std::string_view> paths);

// Decompresses one complete Brotli stream; nothing when it is broken, truncated or followed by
// other bytes.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stream);

// The store that the build generated from the page's `dist/`.
[[nodiscard]] const AssetStore& embedded_assets();

} // namespace corvellan::shell
