#include "shell/asset_store.hpp"

#include <bit>
#include <vector>

namespace corvellan::shell {

std::uint64_t asset_path_hash(std::uint64_t seed, std::string_view path) {
    // FNV-1a over the seed's bytes and then the path's, with a final avalanche so that the low bits
    // that pick the slot depend on every byte.
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    auto mix = [&hash](unsigned char byte) {
        hash ^= byte;
        hash *= 0x100000001b3ULL;
    };
    for (int i = 0; i < 8; ++i) mix(static_cast<unsigned char>(seed >> (8 * i)));
    for (const char c : path) mix(static_cast<unsigned char>(c));
    hash ^= hash >> 33;
    hash *= 0xff51afd7ed558ccdULL;
    hash ^= hash >> 33;
    return hash;
}

std::optional<PerfectHash> make_perfect_hash(std::span<const std::string_view> paths) {
    // Twice as many slots as paths (a power of two) keeps the search for a seed short.
    const std::size_t slot_count = std::bit_ceil(std::max<std::size_t>(1, paths.size() * 2));
    PerfectHash result;
    result.slots.assign(slot_count, -1);
    for (std::uint64_t seed = 0; seed < 1'000'000; ++seed) {
        std::fill(result.slots.begin(), result.slots.end(), -1);
        bool distinct = true;
        for (std::size_t i = 0; i < paths.size() && distinct; ++i) {
            auto& slot = result.slots[asset_path_hash(seed, paths[i]) % slot_count];
            if (slot != -1)
                distinct = false;
            else
                slot = static_cast<std::int32_t>(i);
        }
        if (distinct) {
            result.seed = seed;
            return result;
        }
    }
    return std::nullopt;
}

} // namespace corvellan::shell
