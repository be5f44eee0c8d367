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

inline std::string_view as_text(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

} // namespace corvellan::fuzz

// For the checking code of a harness: its comparisons would otherwise steer the fuzzer and cost
// more than the code under test.
#define CORVELLAN_FUZZ_UNGUIDED __attribute__((no_sanitize("coverage")))
