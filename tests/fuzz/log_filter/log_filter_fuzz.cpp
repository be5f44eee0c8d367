// The log filter's directives: any text is read without fault, and the filter it gives admits a
// record exactly when the most specific directive covering the record's target (the later of
// two for the same target; the global level, Error by default, when none covers it) allows the
// level. The targets asked about are the program's own and every one the text names, with
// children, parents and look-alike names beside them.

#include "fuzz_check.hpp"
#include "platform/log/log.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

namespace {

using corvellan::fuzz::require;
using corvellan::log::Filter;
using corvellan::log::Level;

constexpr std::array levels{Level::Off, Level::Error, Level::Warn, Level::Info, Level::Debug, Level::Trace};
constexpr std::size_t max_targets = 12;
// A filter variable is a line; longer texts only repeat directives and slow every question down.
constexpr std::size_t max_spec_bytes = 256;
constexpr std::array<std::string_view, 6> level_names{"off", "error", "warn", "info", "debug", "trace"};

// The directives as the README documents them, read the plainest way.
struct Model {
    struct Directive {
        std::string target;
        Level level;
    };
    std::optional<Level> global;
    std::vector<Directive> directives;
    std::vector<std::string> invalid;

    CORVELLAN_FUZZ_UNGUIDED static std::string_view trim(std::string_view text) {
        while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
        while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
        return text;
    }

    CORVELLAN_FUZZ_UNGUIDED static std::optional<Level> level_named(std::string_view text) {
        for (std::size_t i = 0; i < levels.size(); ++i) {
            if (text.size() != level_names[i].size()) continue;
            bool same = true;
            for (std::size_t j = 0; j < text.size(); ++j)
                same = same && std::tolower(static_cast<unsigned char>(text[j])) == level_names[i][j];
            if (same) return levels[i];
        }
        return std::nullopt;
    }

    CORVELLAN_FUZZ_UNGUIDED explicit Model(std::string_view spec) {
        std::size_t start = 0;
        while (start <= spec.size()) {
            auto end = spec.find(',', start);
            if (end == std::string_view::npos) end = spec.size();
            take(trim(spec.substr(start, end - start)));
            start = end + 1;
        }
    }

    CORVELLAN_FUZZ_UNGUIDED void take(std::string_view part) {
        if (part.empty()) return;
        const auto eq = part.find('=');
        if (eq == std::string_view::npos) {
            if (auto level = level_named(part))
                global = level;
            else
                directives.push_back({std::string(part), Level::Trace});
            return;
        }
        const auto name = trim(part.substr(0, eq));
        const auto level = level_named(trim(part.substr(eq + 1)));
        if (!level) {
            invalid.emplace_back(part);
        } else if (name.empty()) {
            global = level;
        } else {
            directives.push_back({std::string(name), *level});
        }
    }

    CORVELLAN_FUZZ_UNGUIDED static bool covers(std::string_view directive, std::string_view target) {
        return target == directive ||
               (target.starts_with(directive) && target.substr(directive.size()).starts_with("::"));
    }

    [[nodiscard]] CORVELLAN_FUZZ_UNGUIDED bool enabled(Level level, std::string_view target) const {
        if (level == Level::Off) return false;
        const Directive* best = nullptr;
        for (const auto& d : directives)
            if (covers(d.target, target) && (!best || d.target.size() >= best->target.size())) best = &d;
        return static_cast<int>(level) <= static_cast<int>(best ? best->level : global.value_or(Level::Error));
    }
};

// Every question costs a walk over all directives; a dozen targets show every rule.
CORVELLAN_FUZZ_UNGUIDED std::vector<std::string> targets_to_ask(const Model& model) {
    std::vector<std::string> targets{std::string(corvellan::log::target::lib),
                                     std::string(corvellan::log::target::ffmpeg),
                                     std::string(corvellan::log::target::groq), ""};
    const auto ask = [&](std::string target) {
        if (targets.size() < max_targets && std::find(targets.begin(), targets.end(), target) == targets.end())
            targets.push_back(std::move(target));
    };
    // The later directives first: they are the ones that override.
    for (auto d = model.directives.rbegin(); d != model.directives.rend(); ++d) {
        ask(d->target);
        ask(d->target + "::child");
        ask(d->target + "_sibling");
        if (auto parent = d->target.rfind("::"); parent != std::string::npos) ask(d->target.substr(0, parent));
        ask(d->target.substr(0, d->target.size() - 1));
    }
    return targets;
}

CORVELLAN_FUZZ_UNGUIDED void require_like_model(const Filter& filter, const Model& model) {
    Level most = Level::Off;
    for (const auto& target : targets_to_ask(model)) {
        bool admitted_before = true;
        for (std::size_t i = 1; i < levels.size(); ++i) {
            const bool admitted = filter.enabled(levels[i], target);
            require(admitted == model.enabled(levels[i], target), "admits what the directives say");
            require(admitted_before || !admitted, "admitting a level admits every more severe one");
            if (admitted && static_cast<int>(levels[i]) > static_cast<int>(most)) most = levels[i];
            admitted_before = admitted;
        }
        require(!filter.enabled(Level::Off, target), "Off is never admitted");
    }
    require(static_cast<int>(most) <= static_cast<int>(filter.max_level()), "max_level covers every admitted level");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto spec = corvellan::fuzz::as_text({data, std::min(size, max_spec_bytes)});
    Filter filter = Filter::parse(spec);
    Model model(spec);
    require(filter.invalid_directives() == model.invalid, "the unreadable directives are kept as written");
    for (const auto& invalid : filter.invalid_directives())
        require(spec.find(invalid) != std::string_view::npos, "an unreadable directive is a piece of the text");
    require_like_model(filter, model);

    // Start-up replaces the global level and keeps the levels of the targets.
    filter.set_global(Level::Info);
    model.global = Level::Info;
    require_like_model(filter, model);
    return 0;
}
