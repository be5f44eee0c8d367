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
    EXPECT_EQ(wrapped.chain(),
              (std::vector<std::string>{std::strerror(EACCES), "Failed to create bin directory", "FFmpeg setup"}));
    EXPECT_EQ(wrapped.describe(),
              std::string("FFmpeg setup: Failed to create bin directory: ") + std::strerror(EACCES));
}

TEST(ErrorChain, WithContextTouchesOnlyFailures) {
    Result<int> good = 7;
    EXPECT_EQ(with_context(good, "never shown").value(), 7);

    Result<int> bad = fail("root cause");
    const auto wrapped = with_context(bad, "Failed to open audio file");
    ASSERT_FALSE(wrapped);
    EXPECT_EQ(wrapped.error().outermost(), "Failed to open audio file");
    EXPECT_EQ(wrapped.error().root(), "root cause");
}

} // namespace
} // namespace corvellan::platform
