#include "scratch_folder.hpp"
#include "shell/services/store/settings_store.hpp"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

namespace corvellan::shell::store {
namespace {

std::string content_of(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A number too large for a double reads as an infinity; the saved file must still be JSON that
// loads as the same value, or the store would lock itself out of its own file.
TEST(SettingsStore, SavesAnInfiniteNumberAsJsonThatLoadsBack) {
    const testing::ScratchFolder scratch;
    const auto file = scratch.write_file("settings.json", R"({"big":1e400,"small":-1e400,"list":[1e400,2]})");
    auto store = Store::load(file);
    ASSERT_TRUE(store) << store.error().outermost();
    ASSERT_TRUE((*store)->save());

    boost::system::error_code code;
    boost::json::parse(content_of(file), code);
    EXPECT_FALSE(code) << content_of(file);
    auto again = Store::load(file);
    ASSERT_TRUE(again) << again.error().outermost();
    EXPECT_EQ((*again)->entries(), (*store)->entries());
    const auto big = (*again)->get("big");
    ASSERT_TRUE(big && big->is_double());
    EXPECT_TRUE(std::isinf(big->get_double()) && big->get_double() > 0);
}

// Boost.JSON reads a zero with an exponent past the double range as NaN, which no JSON text holds.
TEST(SettingsStore, ReadsAZeroWithAHugeExponentAsZero) {
    const testing::ScratchFolder scratch;
    const auto file = scratch.write_file("settings.json", R"({"zero":0e400,"list":[-0.0E+999]})");
    auto store = Store::load(file);
    ASSERT_TRUE(store) << store.error().outermost();
    EXPECT_EQ((*store)->get("zero"), boost::json::value(0.0));
    EXPECT_EQ((*store)->get("list"), boost::json::parse("[0.0]"));

    ASSERT_TRUE((*store)->set("given", boost::json::parse("0e400")));
    ASSERT_TRUE((*store)->save());
    EXPECT_EQ(content_of(file), R"({"zero":0E0,"list":[0E0],"given":0})");
    EXPECT_TRUE(Store::load(file));
}

// The store refuses a value that would make its file deeper than it reads, so that it never
// saves a file that it then refuses.
TEST(SettingsStore, TakesNoValueDeeperThanItReadsBack) {
    const testing::ScratchFolder scratch;
    const auto file = scratch.path() / "settings.json";
    auto store = Store::load(file);
    ASSERT_TRUE(store) << store.error().outermost();
    const auto nested = [](std::size_t levels) {
        boost::json::value value = "bottom";
        for (std::size_t i = 0; i < levels; ++i) value = boost::json::object{{"in", std::move(value)}};
        return value;
    };
    ASSERT_TRUE((*store)->set("deepest", nested(max_depth - 1)));
    const auto refused = (*store)->set("deeper", nested(max_depth));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().outermost(), "cannot set deeper in the store " + file.string() +
                                               ": the value nests deeper than " + std::to_string(max_depth - 1) +
                                               " levels");
    EXPECT_FALSE((*store)->has("deeper"));

    ASSERT_TRUE((*store)->save());
    auto again = Store::load(file);
    ASSERT_TRUE(again) << again.error().outermost();
    EXPECT_EQ((*again)->get("deepest"), nested(max_depth - 1));
}

TEST(SettingsStore, SavesOtherValuesAsBoostJsonWritesThem) {
    const testing::ScratchFolder scratch;
    const std::string text = R"({"b":{"x":[1,-2,3.5,"\u00e9\n",true,null]},"a":18446744073709551615})";
    const auto file = scratch.write_file("settings.json", text);
    auto store = Store::load(file);
    ASSERT_TRUE(store) << store.error().outermost();
    ASSERT_TRUE((*store)->save());
    EXPECT_EQ(content_of(file), R"({"b":{"x":[1,-2,3.5E0,"é\n",true,null]},"a":18446744073709551615})");
}

} // namespace
} // namespace corvellan::shell::store
