#include "subtitles/cue_time.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace corvellan::subtitles {
namespace {

// Saturating truncation: NaN and negatives give 0, values past the range its top.
std::uint32_t to_field(double value) {
    if (!(value > 0.0)) return 0;
    if (value >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(value);
}

} // namespace

std::string format_cue_time(double seconds, char separator) {
    const auto hours = to_field(seconds / 3600.0);
    const auto minutes = to_field(std::fmod(seconds, 3600.0) / 60.0);
    const auto whole_seconds = to_field(std::fmod(seconds, 60.0));
    // Truncated, not rounded, from the binary product: 2.3 s gives 299 ms.
    const auto milliseconds = to_field(std::fmod(seconds, 1.0) * 1000.0);
    return fmt::format("{:02}:{:02}:{:02}{}{:03}", hours, minutes, whole_seconds, separator, milliseconds);
}

} // namespace corvellan::subtitles
