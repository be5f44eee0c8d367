#pragma once

#include <fmt/format.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvellan::log {

// Record levels, from the most severe. `Off` only ever appears as a filter limit: it admits no record.
enum class Level { Off = 0, Error, Warn, Info, Debug, Trace };

// The program's log targets, the module paths of its library.
namespace target {
inline constexpr std::string_view lib = "corvellan_lib";
inline constexpr std::string_view ffmpeg = "corvellan_lib::ffmpeg";
inline constexpr std::string_view groq = "corvellan_lib::groq";
} // namespace target

enum class ColorStyle { Auto, Always, Never };

// The parsed filter: comma-separated directives, each "level" or "target=level" (level names in any
// letter case: off, error, warn, info, debug, trace; a bare target admits every level). A directive
// for a target also covers the targets below it on "::" boundaries; the most specific one wins, and
// of two for the same target the later one.
class Filter {
public:
    static Filter parse(std::string_view spec);

    // Replaces the global level (the directive without a target), keeping per-target levels.
    void set_global(Level level) { global_ = level; }
    [[nodiscard]] bool enabled(Level level, std::string_view target) const;
    // The most verbose level that any directive admits (`Off` when none admits anything).
    [[nodiscard]] Level max_level() const;
    // The directives that could not be read, as they were written; they are left out of the filter.
    [[nodiscard]] const std::vector<std::string>& invalid_directives() const { return invalid_; }

private:
    struct Directive {
        std::string target;
        Level level;
    };
    std::optional<Level> global_;
    std::vector<Directive> directives_;
    std::vector<std::string> invalid_;
};

// The colour style named by the colour-style variable's value; anything unknown is `Auto`.
ColorStyle parse_color_style(std::string_view text);

// Builds the process's logger from CORVELLAN_LOG and CORVELLAN_LOG_STYLE, then sets the global
// level to Info. Until this runs, every record at Info or above is written.
void init_from_env();
void init(Filter filter, ColorStyle style);

[[nodiscard]] bool enabled(Level level, std::string_view target);
void write(Level level, std::string_view target, std::string_view message);

// Tests capture records here instead of standard error; an empty function restores stderr.
using Capture = std::function<void(Level, std::string_view target, std::string_view message)>;
void set_capture_for_tests(Capture capture);

template <class... Args> void error(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    if (enabled(Level::Error, target)) write(Level::Error, target, fmt::format(format, std::forward<Args>(args)...));
}
template <class... Args> void warn(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    if (enabled(Level::Warn, target)) write(Level::Warn, target, fmt::format(format, std::forward<Args>(args)...));
}
template <class... Args> void info(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    if (enabled(Level::Info, target)) write(Level::Info, target, fmt::format(format, std::forward<Args>(args)...));
}
template <class... Args> void debug(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    if (enabled(Level::Debug, target)) write(Level::Debug, target, fmt::format(format, std::forward<Args>(args)...));
}
template <class... Args> void trace(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    if (enabled(Level::Trace, target)) write(Level::Trace, target, fmt::format(format, std::forward<Args>(args)...));
}

} // namespace corvellan::log
