/*
 * Table-driven tests of filter_matches and of the dialog service's readers for open, save and
 * message options. Each parameterized suite pairs a case struct with a PrintTo overload, so a
 * failing row shows up by name. expect_read then checks the reader's std::expected result against
 * either the expected options, compared whole, or the exact error text. Calls are built by
 * make_call from a command name and the JSON text of its arguments.
 */
#include "shell/services/dialog/dialog_arguments.hpp"
#include "shell/services/dialog/file_filter.hpp"

#include "call_probe.hpp"

#include <gtest/gtest.h>

namespace corvellan::shell::dialog {
namespace {

using corvellan::testing::make_call;

// FilterCase rows hold pointers to these filters, so they are kept at namespace scope and outlive
// every test.
const FileFilter video{"Video", {"mp4", "mov", "mkv", "avi"}};
// The "*" entry is expected to show any name, even one with no dot, such as "notes".
const FileFilter all_files{"All Files", {"*"}};

// One row: a filter, a file name, and whether that filter should show the file.
struct FilterCase {
    const FileFilter* filter;
    const char* file_name;
    bool shown;
};

// gtest uses PrintTo to print a parameter in failure messages and test names. Without it a row
// would print as raw bytes.
void PrintTo(const FilterCase& c, std::ostream* out) { *out << c.filter->name << " / " << c.file_name; }

class FilterMatching : public ::testing::TestWithParam<FilterCase> {};

TEST_P(FilterMatching, ComparesTheWholeExtensionInAnyLetterCase) {
    // Per the table, a name matches when it ends in a dot plus one entry, compared in any letter
    // case, with something before that dot. So "clip.mp4.part", "clipmp4", "mp4" and ".mp4" all
    // fail.
    EXPECT_EQ(filter_matches(*GetParam().filter, GetParam().file_name), GetParam().shown);
}

// A two-part extension, matched by "a.TAR.GZ", beside an empty entry that the last row shows never
// matches.
const FileFilter archives{"Archives", {"tar.gz", ""}};

INSTANTIATE_TEST_SUITE_P(
    Table, FilterMatching,
    ::testing::Values(FilterCase{&video, "clip.mp4", true}, FilterCase{&video, "clip.MP4", true},
                      FilterCase{&video, "Holiday.Mkv", true}, FilterCase{&video, "ÉTÉ.AVI", true},
                      FilterCase{&video, "clip.mp4.part", false}, FilterCase{&video, "clipmp4", false},
                      FilterCase{&video, "mp4", false}, FilterCase{&video, ".mp4", false},
                      FilterCase{&video, "notes.txt", false}, FilterCase{&all_files, "notes", true},
                      FilterCase{&all_files, "clip.MP4", true}, FilterCase{&archives, "a.TAR.GZ", true},
                      // An empty extension is no extension at all, not "every name ending in a dot".
                      FilterCase{&archives, "a.", false}));

// Compares what a reader gave with a case's expectation: the options, or the error text.
template <class Options>
void expect_read(const std::expected<Options, std::string>& read, const std::variant<Options, std::string>& expected) {
    // A case holds either options or an error text, and get_if picks which way to check. The
    // ASSERTs stop the test before a failed read is dereferenced or error() is called on a
    // success.
    if (const auto* options = std::get_if<Options>(&expected)) {
        ASSERT_TRUE(read) << read.error();
        EXPECT_EQ(*read, *options);
    } else {
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), std::get<std::string>(expected));
    }
}

// expected is either the full options on success or the exact, complete error text.
struct OpenCase {
    const char* name;
    const char* arguments;
    std::variant<OpenOptions, std::string> expected;
};

void PrintTo(const OpenCase& c, std::ostream* out) { *out << c.name; }

class OpenArguments : public ::testing::TestWithParam<OpenCase> {};

TEST_P(OpenArguments, ReadTheOptionsOrNameWhatIsWrong) {
    // make_call turns the command name and JSON text into a call, and only its call member goes to
    // the reader.
    auto probe = make_call("open", GetParam().arguments);
    expect_read(read_open_options(probe.call), GetParam().expected);
}

// OpenOptions fields run multiple, directory, filters, defaultPath, title, as the "Everything" row
// shows. Nulls and an empty defaultPath read as absent, an unknown key such as "recursive" is
// ignored, and each wrong type gets its own wording.
INSTANTIATE_TEST_SUITE_P(
    Table, OpenArguments,
    ::testing::Values(
        OpenCase{
            "ThePagesVideoPicker",
            R"({"options":{"multiple":false,"filters":[{"name":"Video","extensions":["mp4","mov","mkv","avi"]}]}})",
            OpenOptions{false, false, {video}, std::nullopt, std::nullopt}},
        OpenCase{"Everything", R"({"options":{"multiple":true,"directory":true,"filters":[],
                    "defaultPath":"/home/u/Videos","title":"Choisir"}})",
                 OpenOptions{true, true, {}, std::filesystem::path("/home/u/Videos"), "Choisir"}},
        OpenCase{"NullsAndAnEmptyPathAreLeftOut",
                 R"({"options":{"multiple":null,"filters":null,"defaultPath":"","title":null,"recursive":true}})",
                 OpenOptions{}},
        OpenCase{"NoOptions", "{}",
                 std::string("invalid args `options` for command `open`: command open missing required key options")},
        OpenCase{"OptionsNotAMap", R"({"options":[]})",
                 std::string("invalid args `options` for command `open`: invalid type: sequence, expected a map")},
        OpenCase{"MultipleNotABoolean", R"({"options":{"multiple":"yes"}})",
                 std::string("invalid args `options` for command `open`: `multiple` must be a boolean")},
        OpenCase{"TitleNotAText", R"({"options":{"title":3}})",
                 std::string("invalid args `options` for command `open`: `title` must be a string")},
        OpenCase{"FilterWithoutExtensions", R"({"options":{"filters":[{"name":"Video"}]}})",
                 std::string("invalid args `options` for command `open`: `filters` must be a list of filters, each "
                             "with a `name` and `extensions`")},
        OpenCase{"ExtensionNotAText", R"({"options":{"filters":[{"name":"Video","extensions":["mp4",4]}]}})",
                 std::string("invalid args `options` for command `open`: `filters` must be a list of filters, each "
                             "with a `name` and `extensions`")},
        OpenCase{"FiltersNotAList", R"({"options":{"filters":{"name":"Video"}}})",
                 std::string("invalid args `options` for command `open`: `filters` must be a list of maps")},
        // The toolkit would take the path cut at the NUL.
        OpenCase{"DefaultPathWithANul", R"({"options":{"defaultPath":"/home/u/Videos\u0000/../../etc"}})",
                 std::string("invalid args `options` for command `open`: `defaultPath` must be a path without a NUL "
                             "character")}));

// The save reader takes filters and defaultPath the same way as open. With no title given, the
// title stays nullopt.
TEST(SaveArguments, ReadThePagesSaveOptions) {
    auto probe = make_call(
        "save",
        R"({"options":{"defaultPath":"subtitles.fr.srt","filters":[{"name":"All Files","extensions":["*"]}]}})");
    auto options = read_save_options(probe.call);
    ASSERT_TRUE(options) << options.error();
    EXPECT_EQ(*options, (SaveOptions{{all_files}, std::filesystem::path("subtitles.fr.srt"), std::nullopt}));

    // A non-string defaultPath is refused, and the error text names the command as save.
    auto bad = make_call("save", R"({"options":{"defaultPath":false}})");
    EXPECT_EQ(read_save_options(bad.call).error(),
              "invalid args `options` for command `save`: `defaultPath` must be a string");
}

// expected is either the message options or the exact error text.
struct MessageCase {
    const char* name;
    const char* arguments;
    std::variant<MessageOptions, std::string> expected;
};

void PrintTo(const MessageCase& c, std::ostream* out) { *out << c.name; }

class MessageArguments : public ::testing::TestWithParam<MessageCase> {};

// Every row is sent as confirm, so that name appears in each error text.
TEST_P(MessageArguments, ReadTheTextTitleAndKind) {
    auto probe = make_call("confirm", GetParam().arguments);
    expect_read(read_message_options(probe.call), GetParam().expected);
}

// A missing or null kind reads as Info, and an empty message with null title and kind equals a
// default MessageOptions. A title of the wrong type is reported in the generic type-error wording
// rather than open's "must be a string".
INSTANTIATE_TEST_SUITE_P(
    Table, MessageArguments,
    ::testing::Values(
        MessageCase{"MessageOnly", R"({"message":"Supprimer FFmpeg ?"})",
                    MessageOptions{"Supprimer FFmpeg ?", std::nullopt, MessageKind::Info}},
        MessageCase{"TitleAndKind", R"({"message":"m","title":"t","kind":"warning"})",
                    MessageOptions{"m", "t", MessageKind::Warning}},
        MessageCase{"NullTitleAndKind", R"({"message":"","title":null,"kind":null})", MessageOptions{}},
        MessageCase{"ErrorKind", R"({"message":"m","kind":"error"})",
                    MessageOptions{"m", std::nullopt, MessageKind::Error}},
        MessageCase{"NoMessage", "{}",
                    std::string("invalid args `message` for command `confirm`: command confirm missing required key "
                                "message")},
        MessageCase{"UnknownKind", R"({"message":"m","kind":"question"})",
                    std::string("invalid args `kind` for command `confirm`: unknown kind \"question\", expected "
                                "\"info\", \"warning\" or \"error\"")},
        MessageCase{"TitleNotAText", R"({"message":"m","title":1})",
                    std::string("invalid args `title` for command `confirm`: invalid type: integer `1`, expected a "
                                "string")}));

} // namespace
} // namespace corvellan::shell::dialog
