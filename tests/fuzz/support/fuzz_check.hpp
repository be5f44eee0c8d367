#pragma once

// What every harness uses to state a property: a broken property prints what was expected and
// aborts, which libFuzzer reports as a crash and saves the input that caused it.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <source_location>
#include <span>
#include <string_view>

namespace corvellan::fuzz {

[[noreturn]] inline void property_failed(std::string_view what, std::source_location where) {
    std::fprintf(stderr, "property broken at %s:%u: %.*s\n", where.file_name(), static_cast<unsigned>(where.line()),
                 static_cast<int>(what.size()), what.data());
    std::abort();
}

inline void require(bool holds, std::string_view what, std::source_location where = std::source_location::current()) {
    if (!holds) property_failed(what, where);
}

// A campaign can look past a known fault whose mend has not landed yet, so that it keeps finding
// new ones: CORVELLAN_FUZZ_LOOK_PAST lists the faults by name, comma-separated. The short run of
// the test command never sets it; the fault's reproducer waits in the target's pending/ folder.
inline bool looking_past(std::string_view fault) {
    static const std::string_view listed = [] {
        const char* value = std::getenv("CORVELLAN_FUZZ_LOOK_PAST");
        return std::string_view(value ? value : "");
    }();
    for (std::size_t start = 0; start <= listed.size();) {
        auto end = listed.find(',', start);
        if (end == std::string_view::npos) end = listed.size();
        if (listed.substr(start, end - start) == fault) return true;
        start = end + 1;
    }
    return false;
}

inline std::string_view as_text(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

} // namespace corvellan::fuzz

// For the checking code of a harness: its comparisons would otherwise steer the fuzzer and cost
// more than the code under test.
#define CORVELLAN_FUZZ_UNGUIDED __attribute__((no_sanitize("coverage")))
