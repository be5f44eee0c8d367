/*
 * Drives the store service through the same call path pages use, from a FileTree fixture whose
 * "data" folder is the base for every store path. A test loads a store by path and gets back its
 * resource id as JSON text. Later commands splice that id into hand-built argument text, and
 * answers are compared as exact JSON text. The cases cover entry order, out-of-range numbers, one
 * store per file, atomic and failed saves, nesting limits, malformed files and paths that leave
 * the data folder.
 */
#include "file_tree.hpp"
#include "service_calls.hpp"
#include "shell/services/store/store_service.hpp"

#include <boost/json/value.hpp>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace corvellan::shell {
namespace {

namespace stdfs = std::filesystem;
using testing::json_object;

class StoreService : public testing::FileTree {
protected:
    StoreService() {
        // The callback gives the base folder on each use; resources_ is the table the service
        // keeps its stores in.
        service_ = make_store_service([this]() -> platform::Result<stdfs::path> { return at("data"); }, resources_);
    }

    // A failed load records a non-fatal failure and returns an empty id, so later calls in the
    // test fail too.
    std::string load(std::string_view path) {
        auto rid = call("load", json_object({{"path", path}}));
        if (!rid) ADD_FAILURE() << rid.error();
        return rid.value_or("");
    }
    // The arguments are built as text, so `more` must begin with a comma: rid "1" and
    // `,"key":"theme"` give `{"rid":1,"key":"theme"}`.
    lib::Answer on(std::string_view command, const std::string& rid, std::string_view more = "") {
        return call(command, R"({"rid":)" + rid + std::string(more) + "}");
    }
    // `set` with a value built here, as deep as the page's channel lets it come.
    lib::Answer set(const std::string& rid, std::string_view key, boost::json::value value) {
        // std::get requires that make_call left an object in the payload; key and value are then
        // added as JSON values without going through text.
        auto probe = testing::make_call("set", R"({"rid":)" + rid + "}");
        auto& arguments = std::get<boost::json::object>(probe.call.payload);
        arguments["key"] = key;
        arguments["value"] = std::move(value);
        service_->invoke("set", ServiceCall{std::move(probe.call), "main", "test-page"});
        return probe.wait();
    }
};

// `levels` arrays, one inside the other, around a zero.
boost::json::value nested(std::size_t levels) {
    // nested(2) is [[0]].
    boost::json::value value = 0;
    for (std::size_t i = 0; i < levels; ++i) value = boost::json::array{std::move(value)};
    return value;
}

// nested_text(2) is "[[0]]", the text of nested(2).
std::string nested_text(std::size_t levels) { return std::string(levels, '[') + "0" + std::string(levels, ']'); }

// get answers a pair of the value and whether the key exists, and doubles come back with an
// explicit exponent (1.5E0). A key deleted and set again moves to the end, so theme follows window
// in keys.
TEST_F(StoreService, KeepsEntriesInOrderAndAnswersEveryOperation) {
    const std::string rid = load("settings.json");
    EXPECT_EQ(on("get", rid, R"(,"key":"api_key")"), lib::Answer("[null,false]"));
    EXPECT_EQ(on("set", rid, R"(,"key":"theme","value":"dark")"), lib::Answer("null"));
    EXPECT_EQ(on("set", rid, R"(,"key":"api_key","value":"gsk_clear")"), lib::Answer("null"));
    EXPECT_EQ(on("set", rid, R"(,"key":"window","value":{"width":1280,"ratio":1.5,"tags":[true,null]})"),
              lib::Answer("null"));
    EXPECT_EQ(on("get", rid, R"(,"key":"window")"),
              lib::Answer(R"([{"width":1280,"ratio":1.5E0,"tags":[true,null]},true])"));
    EXPECT_EQ(on("has", rid, R"(,"key":"theme")"), lib::Answer("true"));
    EXPECT_EQ(on("has", rid, R"(,"key":"nope")"), lib::Answer("false"));
    EXPECT_EQ(on("length", rid), lib::Answer("3"));

    // delete answers whether a key was removed, so a second delete of the same key answers false.
    EXPECT_EQ(on("delete", rid, R"(,"key":"theme")"), lib::Answer("true"));
    EXPECT_EQ(on("delete", rid, R"(,"key":"theme")"), lib::Answer("false"));
    EXPECT_EQ(on("set", rid, R"(,"key":"theme","value":"light")"), lib::Answer("null"));
    EXPECT_EQ(on("keys", rid), lib::Answer(R"(["api_key","window","theme"])"));
    EXPECT_EQ(on("values", rid),
              lib::Answer(R"(["gsk_clear",{"width":1280,"ratio":1.5E0,"tags":[true,null]},"light"])"));
    EXPECT_EQ(on("entries", rid),
              lib::Answer(R"([["api_key","gsk_clear"],["window",{"width":1280,"ratio":1.5E0,"tags":[true,null]}],)"
                          R"(["theme","light"]])"));

    // clear and reset both leave the store with no keys.
    EXPECT_EQ(on("clear", rid), lib::Answer("null"));
    EXPECT_EQ(on("length", rid), lib::Answer("0"));
    EXPECT_EQ(on("set", rid, R"(,"key":"a","value":1)"), lib::Answer("null"));
    EXPECT_EQ(on("reset", rid), lib::Answer("null"));
    EXPECT_EQ(on("keys", rid), lib::Answer("[]"));
}

// Numbers that read as infinite or NaN are answered as the file keeps them: JSON still.
TEST_F(StoreService, AnswersOutOfRangeNumbersAsJson) {
    // The infinities come back as 1e99999 and -1e99999, and the zero with a huge exponent comes
    // back as 0.
    const std::string rid = load("settings.json");
    EXPECT_EQ(on("set", rid, R"(,"key":"n","value":[1e400,-1e400,0e400])"), lib::Answer("null"));
    EXPECT_EQ(on("get", rid, R"(,"key":"n")"), lib::Answer("[[1e99999,-1e99999,0],true]"));
    EXPECT_EQ(on("values", rid), lib::Answer("[[1e99999,-1e99999,0]]"));
    EXPECT_EQ(on("entries", rid), lib::Answer(R"([["n",[1e99999,-1e99999,0]]])"));
}

// The relative path, the path through a sub folder that need not exist, and the absolute path all
// resolve to one file and so to one resource id.
TEST_F(StoreService, LoadsOncePerFileAndFindsTheLoadedStore) {
    scratch_.write_file("data/settings.json", R"({"api_key":"gsk_old"})");
    const std::string rid = load("settings.json");
    EXPECT_EQ(call("get_store", json_object({{"path", "settings.json"}})), lib::Answer(rid));
    EXPECT_EQ(call("get_store", json_object({{"path", "other.json"}})), lib::Answer("null"));

    // A second load answers the same store without reading the file again.
    scratch_.write_file("data/settings.json", R"({"api_key":"gsk_new"})");
    // The second load does not read the file again, so the old value stays until reload.
    EXPECT_EQ(load("settings.json"), rid);
    EXPECT_EQ(load("./sub/../settings.json"), rid);
    EXPECT_EQ(load(at("data/settings.json").string()), rid);
    EXPECT_EQ(on("get", rid, R"(,"key":"api_key")"), lib::Answer(R"(["gsk_old",true])"));
    EXPECT_EQ(on("reload", rid), lib::Answer("null"));
    EXPECT_EQ(on("get", rid, R"(,"key":"api_key")"), lib::Answer(R"(["gsk_new",true])"));

    EXPECT_NE(load("other.json"), rid);
    // An id the table never handed out is refused by number.
    EXPECT_EQ(on("get", "4096", R"(,"key":"api_key")"), lib::Answer(std::unexpected("unknown resource id 4096")));
}

TEST_F(StoreService, SaveWritesTheFileAtomicallyAndARemovedKeyIsGone) {
    // The hard link keeps the old inode reachable: a save that replaces the file keeps before.json
    // unchanged, while a write in place would alter it.
    scratch_.write_file("data/settings.json", R"({"api_key":"gsk_clear","theme":"dark"})");
    // A second name for the file as it is now: an in-place write would change what it reads.
    stdfs::create_hard_link(at("data/settings.json"), at("before.json"));
    const std::string rid = load("settings.json");
    EXPECT_EQ(on("delete", rid, R"(,"key":"api_key")"), lib::Answer("true"));
    EXPECT_EQ(on("save", rid), lib::Answer("null"));

    EXPECT_EQ(content_of(at("data/settings.json")), R"({"theme":"dark"})");
    EXPECT_EQ(content_of(at("before.json")), R"({"api_key":"gsk_clear","theme":"dark"})");
    // Only settings.json remains, so the save left no temporary file behind.
    EXPECT_EQ(names_in(at("data")), std::vector<std::string>{"settings.json"});

    // A store in a folder that does not exist yet gets it.
    const std::string nested = load("profiles/main.json");
    EXPECT_EQ(on("set", nested, R"(,"key":"k","value":[1,2])"), lib::Answer("null"));
    EXPECT_EQ(on("save", nested), lib::Answer("null"));
    EXPECT_EQ(content_of(at("data/profiles/main.json")), R"({"k":[1,2]})");
}

TEST_F(StoreService, FailedSaveLeavesTheFileAsItWas) {
    scratch_.write_file("data/settings.json", R"({"theme":"dark"})");
    const std::string rid = load("settings.json");
    EXPECT_EQ(on("set", rid, R"(,"key":"theme","value":"light")"), lib::Answer("null"));
    ::chmod(scratch_.path().c_str(), 0755);
    ::chmod(at("data").c_str(), 0555);
    // The folder is made read-only so the save cannot create a file there. The call runs without
    // superuser rights because the superuser bypasses permission checks.
    lib::Answer saved;
    {
        testing::WithoutSuperUserRights unprivileged;
        saved = on("save", rid);
    }
    ::chmod(at("data").c_str(), 0755);
    // Write access is restored before any assertion can end the test early, so the scratch folder
    // can still be removed.
    ASSERT_FALSE(saved.has_value());
    EXPECT_TRUE(saved.error().starts_with("cannot save the store " + at("data/settings.json").string() + ": "))
        << saved.error();
    EXPECT_EQ(content_of(at("data/settings.json")), R"({"theme":"dark"})");
    EXPECT_EQ(names_in(at("data")), std::vector<std::string>{"settings.json"});
}

// The page's channel lets a call's value nest 510 levels deep (its message and its arguments take
// the first two of 512); the store keeps it in its object, one level more, and reads that back.
TEST_F(StoreService, AValueAsDeepAsThePageCanSendIsSavedAndReadBack) {
    const std::string rid = load("settings.json");
    // Each round sets the value, saves, reloads and reads it back, then saves the reloaded value
    // again.
    for (const std::size_t levels : {40u, 510u}) {
        EXPECT_EQ(set(rid, "deep", nested(levels)), lib::Answer("null")) << levels;
        EXPECT_EQ(on("save", rid), lib::Answer("null")) << levels;
        EXPECT_EQ(on("reload", rid), lib::Answer("null")) << levels;
        EXPECT_EQ(on("get", rid, R"(,"key":"deep")"), lib::Answer("[" + nested_text(levels) + ",true]")) << levels;
        EXPECT_EQ(on("save", rid), lib::Answer("null")) << levels;
    }
    // A new start of the program reads it too.
    auto restarted = make_store_service([this]() -> platform::Result<stdfs::path> { return at("data"); },
                                        std::make_shared<ResourceTable>());
    const auto again = testing::call_service(*restarted, "load", json_object({{"path", "settings.json"}}));
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_EQ(testing::call_service(*restarted, "get", R"({"rid":)" + *again + R"(,"key":"deep"})"),
              lib::Answer("[" + nested_text(510) + ",true]"));
}

TEST_F(StoreService, AFileAsDeepAsTheStoreReadsLoads) {
    // 511 arrays inside the object make 512 levels, the most a file may nest.
    scratch_.write_file("data/settings.json", R"({"deep":)" + nested_text(511) + "}");
    const std::string rid = load("settings.json");
    EXPECT_EQ(on("get", rid, R"(,"key":"deep")"), lib::Answer("[" + nested_text(511) + ",true]"));
}

// name labels the case in test output, content is written to the file, and reason is the expected
// text after the error's prefix.
struct MalformedCase {
    const char* name;
    std::string content;
    const char* reason;
};

// gtest uses PrintTo to show the parameter, so failures show the case name instead of the raw
// content.
void PrintTo(const MalformedCase& c, std::ostream* out) { *out << c.name; }

class MalformedStoreFile : public StoreService, public ::testing::WithParamInterface<MalformedCase> {};

// A refused file must leave no store registered and must stay byte for byte as it was.
TEST_P(MalformedStoreFile, IsRefusedAndLeftByteForByte) {
    const auto file = scratch_.write_file("data/settings.json", GetParam().content);
    const auto loaded = call("load", json_object({{"path", "settings.json"}}));
    ASSERT_FALSE(loaded.has_value()) << *loaded;
    EXPECT_EQ(loaded.error(), "cannot load the store " + file.string() + ": " + GetParam().reason);
    EXPECT_EQ(call("get_store", json_object({{"path", "settings.json"}})), lib::Answer("null"));
    EXPECT_EQ(content_of(file), GetParam().content);
}

// 512 arrays inside the object make 513 levels, one past the limit. An empty file reads as
// incomplete JSON.
INSTANTIATE_TEST_SUITE_P(
    Table, MalformedStoreFile,
    ::testing::Values(
        MalformedCase{"Truncated", R"({"api_key": "gsk_)", "the file is not valid JSON (incomplete JSON)"},
        MalformedCase{"Array", R"(["api_key"])", "the file does not hold a JSON object"},
        MalformedCase{"Text", R"("gsk_abc")", "the file does not hold a JSON object"},
        MalformedCase{"Empty", "", "the file is not valid JSON (incomplete JSON)"},
        MalformedCase{"NotUtf8", std::string("{\"k\": \"\xff\"}"), "the file is not valid JSON (syntax error)"},
        MalformedCase{"DeeperThanTheStoreReads", R"({"deep":)" + nested_text(512) + "}",
                      "the file nests deeper than 512 levels"}));

// After a refused reload, the handle keeps its old entries in memory but refuses to save. A later
// successful reload lifts the refusal.
TEST_F(StoreService, FileTurnedMalformedIsNeverOverwrittenByThatHandle) {
    const auto file = scratch_.write_file("data/settings.json", R"({"theme":"dark"})");
    const std::string rid = load("settings.json");
    scratch_.write_file("data/settings.json", "{ hand edited");
    EXPECT_FALSE(on("reload", rid).has_value());
    EXPECT_EQ(on("get", rid, R"(,"key":"theme")"), lib::Answer(R"(["dark",true])"));
    const auto saved = on("save", rid);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(),
              "cannot save the store " + file.string() + ": its file was refused on reload and is kept as it is");
    EXPECT_EQ(content_of(file), "{ hand edited");

    scratch_.write_file("data/settings.json", R"({"theme":"light"})");
    EXPECT_EQ(on("reload", rid), lib::Answer("null"));
    EXPECT_EQ(on("save", rid), lib::Answer("null"));
}

struct EscapeCase {
    const char* name;
    std::string path;
};

void PrintTo(const EscapeCase& c, std::ostream* out) { *out << c.name; }

class EscapingStorePath : public StoreService, public ::testing::WithParamInterface<EscapeCase> {
protected:
    // data/link-out points at the outside folder, so a path through it resolves outside the data
    // folder.
    void SetUp() override { stdfs::create_directory_symlink(at("outside"), at("data/link-out")); }
};

TEST_P(EscapingStorePath, IsRefusedForLoadAndLookUp) {
    // The "<outside>" marker is replaced by an absolute path outside the data folder.
    const std::string path = GetParam().path == "<outside>" ? at("outside/s.json").string() : GetParam().path;
    for (const char* command : {"load", "get_store"}) {
        const auto answer = call(command, json_object({{"path", path}}));
        ASSERT_FALSE(answer.has_value()) << command << ": " << *answer;
        EXPECT_TRUE(answer.error().starts_with("store path not allowed: ")) << answer.error();
    }
    // Nothing may be created in the outside folder by either command.
    EXPECT_TRUE(names_in(at("outside")).empty());
}

// The Nul case's explicit length of 15 keeps the bytes after the NUL character, which a C string
// would cut off after six characters.
INSTANTIATE_TEST_SUITE_P(Table, EscapingStorePath,
                         ::testing::Values(EscapeCase{"Parent", "../s.json"}, EscapeCase{"Deeper", "a/../../s.json"},
                                           EscapeCase{"AbsoluteOutside", "<outside>"},
                                           EscapeCase{"ThroughALink", "link-out/s.json"},
                                           EscapeCase{"TheFolderItself", "."}, EscapeCase{"Empty", ""},
                                           EscapeCase{"Nul", std::string("s.json\0/../../x", 15)}));

} // namespace
} // namespace corvellan::shell
