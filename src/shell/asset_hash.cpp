#include "shell/asset_store.hpp"

#include <algorithm>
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
    // Equal paths collide under every seed.
    std::vector<std::string_view> sorted(paths.begin(), paths.end());
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) return std::nullopt;

    const std::size_t slot_count = std::max<std::size_t>(1, paths.size() + paths.size() / 4);
    const std::size_t bucket_count = std::max<std::size_t>(1, paths.size() / 2);
    std::vector<std::vector<std::size_t>> buckets(bucket_count);
    for (std::size_t i = 0; i < paths.size(); ++i) buckets[asset_path_hash(0, paths[i]) % bucket_count].push_back(i);
    // The fullest buckets first, while most slots are still free.
    std::vector<std::size_t> order(bucket_count);
    for (std::size_t b = 0; b < bucket_count; ++b) order[b] = b;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return buckets[a].size() > buckets[b].size(); });

    PerfectHash result;
    result.seeds.assign(bucket_count, 0);
    result.slots.assign(slot_count, -1);
    std::vector<std::size_t> taken;
    for (const std::size_t bucket : order) {
        const auto& members = buckets[bucket];
        if (members.empty()) continue;
        bool placed = false;
        // Distinct paths find a seed within a few dozen tries; the bound only stops a hash that
        // would be broken.
        for (std::uint32_t seed = 1; seed < (1U << 24) && !placed; ++seed) {
            taken.clear();
            bool fits = true;
            for (const std::size_t member : members) {
                const std::size_t slot = asset_path_hash(seed, paths[member]) % slot_count;
                if (result.slots[slot] != -1 || std::find(taken.begin(), taken.end(), slot) != taken.end()) {
                    fits = false;
                    break;
                }
                taken.push_back(slot);
            }
            if (!fits) continue;
            for (std::size_t k = 0; k < members.size(); ++k)
                result.slots[taken[k]] = static_cast<std::int32_t>(members[k]);
            result.seeds[bucket] = seed;
            placed = true;
        }
        if (!placed) return std::nullopt;
    }
    return result;
}

} // namespace corvellan::shell
