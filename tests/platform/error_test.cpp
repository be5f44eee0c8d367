/*
 * Checks the Error chain: a root message, with contexts added outward from it. The chain can be
 * read as its outermost entry, its root, the list from root outward, or describe(), which joins
 * the entries outermost first with ": ". The tests also cover with_context and fail on Result,
 * prefixed and describe_causes. They show that errno_value survives added contexts and is taken
 * from a std::error_code in the system or generic category, while a plain message or an iostream
 * code gives 0.
 */
#include "platform/error/error.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace corvellan::platform {
namespace {

TEST(ErrorChain, OutermostIsTheLastContextElseTheMessage) {
    Error plain("Disk full");
    EXPECT_EQ(plain.outermost(), "Disk full");

    auto wrapped = Error::from_errno(EACCES).add_context("Failed to create bin directory");
    EXPECT_EQ(wrapped.outermost(), "Failed to create bin directory");
    EXPECT_EQ(wrapped.root(), std::strerror(EACCES));

    wrapped.add_context("FFmpeg setup");
    EXPECT_EQ(wrapped.outermost(), "FFmpeg setup");
    // chain() lists the root first, so the newest context is last.
    EXPECT_EQ(wrapped.chain(),
              (std::vector<std::string>{std::strerror(EACCES), "Failed to create bin directory", "FFmpeg setup"}));
    EXPECT_EQ(wrapped.describe(),
              std::string("FFmpeg setup: Failed to create bin directory: ") + std::strerror(EACCES));
}

TEST(ErrorChain, WithContextTouchesOnlyFailures) {
    Result<int> good = 7;
    // On success the value passes through unchanged and the context text is never used.
    EXPECT_EQ(with_context(good, "never shown").value(), 7);

    Result<int> bad = fail("root cause");
    const auto wrapped = with_context(bad, "Failed to open audio file");
    ASSERT_FALSE(wrapped);
    EXPECT_EQ(wrapped.error().outermost(), "Failed to open audio file");
    EXPECT_EQ(wrapped.error().root(), "root cause");
}

TEST(ErrorChain, PrefixedPutsTheStepBeforeTheOutermostAndKeepsTheCauses) {
    // prefixed adds a new outermost entry made of the prefix followed by the old outermost text,
    // keeping the old one below it, so the chain grows from two entries to three.
    const Error prefixed_error = prefixed(Error("refused").add_context("Connection reset"), "Transcription failed: ");
    EXPECT_EQ(prefixed_error.outermost(), "Transcription failed: Connection reset");
    EXPECT_EQ(prefixed_error.chain(),
              (std::vector<std::string>{"refused", "Connection reset", "Transcription failed: Connection reset"}));
}

TEST(ErrorChain, DescribeCausesLeavesOutTheOutermost) {
    struct Case {
        Error error;
        std::string causes;
    };
    const Case cases[] = {
        {Error("alone"), ""},
        {Error("root").add_context("step"), "root"},
        {Error("root").add_context("middle").add_context("step"), "middle: root"},
    };
    // describe_causes is describe without the outermost entry, so an error holding only its root
    // gives an empty string.
    for (const Case& c : cases) EXPECT_EQ(c.error.describe_causes(), c.causes) << c.error.describe();
}

// What tells one system failure from another is its errno value, which contexts keep.
TEST(ErrorChain, KeepsTheErrnoOfASystemFailure) {
    EXPECT_EQ(Error::from_errno(EROFS).add_context("Cannot install").errno_value(), EROFS);
    // permission_denied is a generic-category code, which maps to EACCES.
    EXPECT_EQ(Error::from_system(std::make_error_code(std::errc::permission_denied)).errno_value(), EACCES);
    EXPECT_EQ(Error::from_system(std::error_code(ENOSPC, std::system_category())).errno_value(), ENOSPC);
    EXPECT_EQ(Error("the program's own").errno_value(), 0);
    EXPECT_EQ(Error::from_system(std::make_error_code(std::io_errc::stream)).errno_value(), 0);
}

} // namespace
} // namespace corvellan::platform
