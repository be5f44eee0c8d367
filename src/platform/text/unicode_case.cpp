/*
 * Lower-cases UTF-8 text in the root locale with ICU's case mapper. Each ill-formed sequence is
 * first rewritten as U+FFFD, so ICU only sees well-formed input. If the mapper cannot be opened or
 * the mapping fails, the cleaned input comes back unchanged instead of an error.
 */
#include "platform/text/unicode_case.hpp"

#include <unicode/ucasemap.h>

#include <unicode/utf8.h>

#include <cstdint>
#include <memory>

namespace corvellan::platform {
namespace {

// Lets unique_ptr close the ICU case map on every return path of to_lower.
struct CaseMapCloser {
    void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

std::string replace_ill_formed(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    std::int32_t at = 0;
    const auto length = static_cast<std::int32_t>(utf8.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
    while (at < length) {
        const std::int32_t start = at;
        UChar32 c = 0;
        // U8_NEXT moves `at` past the bytes it consumed and sets c negative for an ill-formed
        // piece, so each such piece becomes one U+FFFD.
        U8_NEXT(bytes, at, length, c);
        if (c < 0)
            out += "\xEF\xBF\xBD";
        else
            out.append(utf8.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)));
    }
    return out;
}

} // namespace

std::string to_lower(std::string_view utf8) {
    const std::string input = replace_ill_formed(utf8);
    UErrorCode status = U_ZERO_ERROR;
    // An empty locale name selects the root locale, so no language-specific casing rules apply.
    const std::unique_ptr<UCaseMap, CaseMapCloser> map(ucasemap_open("", U_FOLD_CASE_DEFAULT, &status));
    if (U_FAILURE(status)) return input;
    // Lower-casing grows UTF-8 text by at most a factor of three (U+0130: two bytes to three).
    std::string out(input.size() * 3 + 1, '\0');
    const auto written = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<std::int32_t>(out.size()),
                                              input.data(), static_cast<std::int32_t>(input.size()), &status);
    if (U_FAILURE(status)) return input;
    out.resize(static_cast<std::size_t>(written));
    return out;
}

} // namespace corvellan::platform
