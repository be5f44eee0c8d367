/*
 * Process-wide logging: a Filter parsed from directive text decides which level and target pairs
 * pass, and one lazily built Logger holds that filter, the colour choice and a test capture under
 * a shared mutex. init and set_capture_for_tests take the mutex exclusively, while enabled and
 * write take it shared so that threads logging at once do not block each other. The level
 * templates in the header call enabled before formatting, so a message is only built for a record
 * that passes. Each record becomes one line written to standard error with a single fwrite.
 */
#include "platform/log/log.hpp"

#include "platform/os/environment.hpp"
#include "platform/text/ascii_case.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <shared_mutex>
#include <unistd.h>

namespace corvellan::log {
namespace {

// Letter case is ignored; an unknown word gives nullopt, which parse treats as a target name or an
// invalid directive.
std::optional<Level> parse_level(std::string_view text) {
    const std::string lower = platform::ascii_lower(text);
    if (lower == "off") return Level::Off;
    if (lower == "error") return Level::Error;
    if (lower == "warn") return Level::Warn;
    if (lower == "info") return Level::Info;
    if (lower == "debug") return Level::Debug;
    if (lower == "trace") return Level::Trace;
    return std::nullopt;
}

// Bytes are cast to unsigned char because std::isspace is only defined for values that fit in
// unsigned char.
std::string_view trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

// A directive's target covers itself and every module path below it.
bool covers(std::string_view directive_target, std::string_view target) {
    // "corvellan_lib" covers itself and "corvellan_lib::ffmpeg" (the rest starts with "::"), but
    // not "corvellan_library", whose rest is "rary".
    if (!target.starts_with(directive_target)) return false;
    return target.size() == directive_target.size() || target.substr(directive_target.size()).starts_with("::");
}

// Off never labels a written record; it falls through to the final return.
std::string_view level_name(Level level) {
    switch (level) {
    case Level::Error:
        return "ERROR";
    case Level::Warn:
        return "WARN";
    case Level::Info:
        return "INFO";
    case Level::Debug:
        return "DEBUG";
    case Level::Trace:
        return "TRACE";
    case Level::Off:
        break;
    }
    return "OFF";
}

// ANSI foreground colours; write resets them right after the level name so the target and message
// stay uncoloured.
std::string_view level_color(Level level) {
    switch (level) {
    case Level::Error:
        return "\x1b[31m";
    case Level::Warn:
        return "\x1b[33m";
    case Level::Info:
        return "\x1b[32m";
    case Level::Debug:
        return "\x1b[34m";
    case Level::Trace:
        return "\x1b[36m";
    case Level::Off:
        break;
    }
    return "";
}

struct Logger {
    std::shared_mutex mutex;
    // Until init runs the global level is Info, so records at Info and above pass.
    Filter filter = [] {
        Filter f;
        f.set_global(Level::Info);
        return f;
    }();
    bool color = false;
    Capture capture;
};

// Built by the first record, so destroyed after everything built later; every task that may log
// has been joined before the process ends normally.
Logger& logger() {
    static Logger instance;
    return instance;
}

// UTC to the second with a trailing Z; gmtime_r fills a local tm, so threads writing at once share
// no static result, and 32 bytes hold the 20 characters.
std::string timestamp() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char text[32];
    const auto length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return std::string(text, length);
}

// Colour for a terminal, unless the terminal cannot show it or the user has asked for none.
bool auto_color() {
    // isatty answers 1 only when standard error is a terminal.
    if (::isatty(STDERR_FILENO) != 1) return false;
    if (platform::env_var("TERM") == "dumb") return false;
    const auto no_color = platform::env_var("NO_COLOR");
    // A NO_COLOR set to an empty value counts as unset.
    return !no_color || no_color->empty();
}

} // namespace

Filter Filter::parse(std::string_view spec) {
    Filter filter;
    // Example: "warn, corvellan_lib::groq=debug, x=y=z" gives global Warn, a Debug directive for
    // corvellan_lib::groq, and "x=y=z" in the invalid list; empty parts such as ",," are skipped.
    while (!spec.empty()) {
        const auto comma = spec.find(',');
        const auto part = trim(spec.substr(0, comma));
        // Without a comma this part is the last, so the loop ends after it.
        spec = comma == std::string_view::npos ? std::string_view{} : spec.substr(comma + 1);
        if (part.empty()) continue;
        const auto eq = part.find('=');
        if (eq == std::string_view::npos) {
            // A bare word is a global level when it names one, else a target at the most verbose level.
            if (auto level = parse_level(part))
                filter.global_ = *level;
            else
                filter.directives_.push_back({std::string(part), Level::Trace});
            continue;
        }
        const auto name = trim(part.substr(0, eq));
        const auto level_text = trim(part.substr(eq + 1));
        // A second '=' in the level text makes the whole directive invalid rather than reading
        // part of it.
        const auto level = level_text.find('=') == std::string_view::npos ? parse_level(level_text) : std::nullopt;
        if (!level) {
            filter.invalid_.emplace_back(part);
            continue;
        }
        // An empty name, as in "=debug", sets the global level.
        if (name.empty())
            filter.global_ = *level;
        else
            filter.directives_.push_back({std::string(name), *level});
    }
    return filter;
}

// The longest covering target wins, and ">=" lets the later of two equal-length targets win.
// Levels compare by their enum values (Error 1 to Trace 5). With
// "corvellan_lib=warn,corvellan_lib::groq=trace", Debug for the groq target passes (4 <= 5) but
// Debug for the ffmpeg target is held to Warn (4 > 2); with no covering directive and no global
// level the limit is Error.
bool Filter::enabled(Level level, std::string_view target) const {
    if (level == Level::Off) return false;
    const Directive* best = nullptr;
    for (const auto& d : directives_)
        if (covers(d.target, target) && (best == nullptr || d.target.size() >= best->target.size())) best = &d;
    const Level limit = best ? best->level : global_.value_or(Level::Error);
    return static_cast<int>(level) <= static_cast<int>(limit);
}

// std::max compares the enum's values, where a higher value is more verbose.
Level Filter::max_level() const {
    Level most = global_.value_or(Level::Error);
    for (const auto& d : directives_) most = std::max(most, d.level);
    return most;
}

// Matching is exact and case-sensitive, so "Always" is Auto.
ColorStyle parse_color_style(std::string_view text) {
    if (text == "always") return ColorStyle::Always;
    if (text == "never") return ColorStyle::Never;
    return ColorStyle::Auto;
}

void init(Filter filter, ColorStyle style) {
    auto& l = logger();
    std::unique_lock lock(l.mutex);
    // Any global level from the parsed text is replaced here; per-target directives are kept.
    filter.set_global(Level::Info);
    l.filter = std::move(filter);
    l.color = style == ColorStyle::Always || (style == ColorStyle::Auto && auto_color());
}

void init_from_env() {
    auto filter = Filter::parse(platform::env_var("CORVELLAN_LOG").value_or(""));
    // Copied before the filter is moved into init; the warnings are issued afterwards so they pass
    // through the new filter and colour setting.
    const auto invalid = filter.invalid_directives();
    init(std::move(filter), parse_color_style(platform::env_var("CORVELLAN_LOG_STYLE").value_or("auto")));
    for (const auto& directive : invalid)
        warn(target::lib, "Ignoring the invalid directive \"{}\" in CORVELLAN_LOG", directive);
}

bool enabled(Level level, std::string_view target) {
    auto& l = logger();
    std::shared_lock lock(l.mutex);
    return l.filter.enabled(level, target);
}

void write(Level level, std::string_view target, std::string_view message) {
    auto& l = logger();
    std::shared_lock lock(l.mutex);
    // The capture runs under the shared lock, so it must not call init or set_capture_for_tests,
    // which wait for the exclusive lock.
    if (l.capture) {
        l.capture(level, target, message);
        return;
    }
    std::string line = "[" + timestamp() + " ";
    if (l.color) line += level_color(level);
    // Left-aligned in five columns, so "WARN" and "INFO" line up with "ERROR"; the line reads
    // "[time LEVEL target] message".
    line += fmt::format("{:<5}", level_name(level));
    if (l.color) line += "\x1b[0m";
    line += fmt::format(" {}] {}\n", target, message);
    std::fwrite(line.data(), 1, line.size(), stderr);
}

void set_capture_for_tests(Capture capture) {
    auto& l = logger();
    std::unique_lock lock(l.mutex);
    l.capture = std::move(capture);
}

} // namespace corvellan::log
