// The settings store and the file service on every odd state that another program, or the user,
// can leave where they read and write: each call is answered within seconds with a clear text,
// what was there stays byte for byte, and the service goes on answering.
#include "hostile_disk.hpp"
#include "service_calls.hpp"
#include "shell/services/fs/fs_service.hpp"
#include "shell/services/store/store_service.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace corvellan::shell {
namespace {

namespace stdfs = std::filesystem;
using testing::HostileState;
using testing::json_object;

// What a call must answer: nothing to check (the call is not made), the answer itself, some
// resource id, or the failure's text. In the texts, "{path}" stands for the path the state was
// left at, "{target}" for the dangling link's target and "{name}" for the store's name as the page
// gives it.
struct Expect {
    enum class Kind { Skip, Answer, ResourceId, Failure };
    Kind kind = Kind::Skip;
    std::string text;
};
Expect answer(std::string text) { return {Expect::Kind::Answer, std::move(text)}; }
Expect failure(std::string text) { return {Expect::Kind::Failure, std::move(text)}; }
const Expect skip{};
const Expect resource_id{Expect::Kind::ResourceId, {}};

class OnHostileDisk : public testing::HostileDisk {
protected:
    std::string fill_in(std::string text, const stdfs::path& path, std::string_view name) const {
        for (const auto& [mark, value] : {std::pair<std::string, std::string>{"{path}", path.string()},
                                          {"{target}", dangling_target().string()},
                                          {"{name}", std::string(name)}}) {
            for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark))
                text.replace(at, mark.size(), value);
        }
        return text;
    }

    void check(const lib::Answer& got, const Expect& expected, const stdfs::path& path, std::string_view name,
               std::string_view what) const {
        const std::string got_text = got ? "answer " + *got : "failure " + got.error();
        switch (expected.kind) {
        case Expect::Kind::Skip:
            return;
        case Expect::Kind::Answer:
            EXPECT_EQ(got_text, "answer " + fill_in(expected.text, path, name)) << what;
            return;
        case Expect::Kind::ResourceId:
            EXPECT_TRUE(got && std::regex_match(*got, std::regex("[0-9]+"))) << what << ": " << got_text;
            return;
        case Expect::Kind::Failure:
            EXPECT_EQ(got_text, "failure " + fill_in(expected.text, path, name)) << what;
            return;
        }
    }

    // Sets up the state, or says why it cannot be here.
    std::string prepare(HostileState state) {
        if (state != HostileState::FullDevice) return {};
        return mount_full_device();
    }

    static stdfs::path where(HostileState state, std::string_view file) {
        return state == HostileState::FullDevice ? stdfs::path("full") / file : stdfs::path(file);
    }
};

// ---- the settings store -------------------------------------------------------------------------

struct StoreCase {
    HostileState state;
    // `load` of the store whose file is in that state.
    Expect load;
    // When it loaded: `set` then `save`.
    Expect save;
    // A store loaded while its file was sound, whose file is then left in that state: `reload`,
    // then `set` and `save`.
    Expect reload;
    Expect save_after_reload;
};

void PrintTo(const StoreCase& c, std::ostream* out) { *out << testing::name_of(c.state); }

class StoreOnHostileDisk : public OnHostileDisk, public ::testing::WithParamInterface<StoreCase> {
protected:
    StoreOnHostileDisk() {
        service_ = make_store_service([this]() -> platform::Result<stdfs::path> { return at("data"); }, resources_);
    }

    lib::Answer on(std::string_view command, const std::string& rid, std::string_view more = "") {
        return call_in(GetParam().state, command, R"({"rid":)" + rid + std::string(more) + "}");
    }

    // The store goes on: another one loads, takes a value and saves it.
    void expect_the_store_goes_on() {
        const auto rid = call("load", json_object({{"path", "after.json"}}));
        ASSERT_TRUE(rid.has_value()) << rid.error();
        EXPECT_EQ(call("set", R"({"rid":)" + *rid + R"(,"key":"k","value":1})"), lib::Answer("null"));
        EXPECT_EQ(call("save", R"({"rid":)" + *rid + "}"), lib::Answer("null"));
        EXPECT_EQ(content_of(at("data/after.json")), R"({"k":1})");
    }
};

constexpr std::string_view store_name = "hostile.json";
constexpr std::string_view sound_store = R"({"theme":"dark"})";

TEST_P(StoreOnHostileDisk, LoadAnswersClearlyAndLeavesTheFileAsItWas) {
    const auto& row = GetParam();
    if (auto why = prepare(row.state); !why.empty()) GTEST_SKIP() << why;
    const std::string name = where(row.state, store_name).string();
    const auto path = leave(row.state, where(row.state, store_name), sound_store);
    const auto before = snapshot();

    const auto loaded = call_in(row.state, "load", json_object({{"path", name}}));
    check(loaded, row.load, path, name, "load");
    if (loaded && row.save.kind != Expect::Kind::Skip) {
        EXPECT_EQ(on("set", *loaded, R"(,"key":"theme","value":"light")"), lib::Answer("null"));
        check(on("save", *loaded), row.save, path, name, "save");
    }
    EXPECT_EQ(snapshot(), before);
    expect_the_store_goes_on();
}

TEST_P(StoreOnHostileDisk, ReloadAnswersClearlyAndSaveLeavesTheFileAsItWas) {
    const auto& row = GetParam();
    if (auto why = prepare(row.state); !why.empty()) GTEST_SKIP() << why;
    const std::string name = where(row.state, store_name).string();
    stdfs::path path;
    std::string rid;
    if (row.state == HostileState::FullDevice) {
        path = leave(row.state, where(row.state, store_name), sound_store);
        rid = call("load", json_object({{"path", name}})).value();
    } else {
        const auto sound = scratch_.write_file(stdfs::path("data") / store_name, sound_store);
        rid = call("load", json_object({{"path", name}})).value();
        stdfs::remove(sound);
        path = leave(row.state, store_name, sound_store);
    }
    const auto before = snapshot();

    check(on("reload", rid), row.reload, path, name, "reload");
    EXPECT_EQ(on("set", rid, R"(,"key":"theme","value":"light")"), lib::Answer("null"));
    check(on("save", rid), row.save_after_reload, path, name, "save");
    EXPECT_EQ(snapshot(), before);
    expect_the_store_goes_on();
}

const std::string not_a_file = "cannot load the store {path}: not a file";
const std::string kept = "cannot save the store {path}: its file was refused on reload and is kept as it is";
const std::string no_space = "cannot save the store {path}: No space left on device";

INSTANTIATE_TEST_SUITE_P(
    Table, StoreOnHostileDisk,
    ::testing::Values(
        StoreCase{HostileState::Folder, failure(not_a_file), skip, failure(not_a_file), failure(kept)},
        StoreCase{HostileState::Pipe, failure(not_a_file), skip, failure(not_a_file), failure(kept)},
        StoreCase{HostileState::Socket, failure(not_a_file), skip, failure(not_a_file), failure(kept)},
        StoreCase{HostileState::LinkOutOfScope,
                  failure("store path not allowed: {name} lies outside the application data folder"), skip,
                  failure(not_a_file), failure(kept)},
        // Nothing is there yet: the store starts empty, as for a missing file. A link that takes the
        // place of a loaded store's file is refused as anything else but a file is.
        StoreCase{HostileState::DanglingLink, resource_id, skip, failure(not_a_file), failure(kept)},
        StoreCase{HostileState::Unreadable, failure("cannot load the store {path}: Permission denied"), skip,
                  failure("cannot load the store {path}: Permission denied"), failure(kept)},
        StoreCase{HostileState::Empty,
                  failure("cannot load the store {path}: the file is not valid JSON (incomplete JSON)"), skip,
                  failure("cannot load the store {path}: the file is not valid JSON (incomplete JSON)"), failure(kept)},
        StoreCase{HostileState::FullDevice, resource_id, failure(no_space), answer("null"), failure(no_space)}),
    [](const auto& info) { return std::string(testing::name_of(info.param.state)); });

// ---- the file service ---------------------------------------------------------------------------

struct FsCase {
    HostileState state;
    // `read_file`, `read_text_file`, `read_text_file_lines` and `copy_file` from the path in that
    // state.
    Expect read_file;
    Expect read_text_file;
    Expect read_lines;
    Expect copy_from;
    // `copy_file` of a sound file onto the path.
    Expect copy_onto;
};

void PrintTo(const FsCase& c, std::ostream* out) { *out << testing::name_of(c.state); }

class FsOnHostileDisk : public OnHostileDisk, public ::testing::WithParamInterface<FsCase> {
protected:
    FsOnHostileDisk() { service_ = make_fs_service(scope_, resources_); }

    lib::Answer on_path(std::string_view command, const stdfs::path& path) {
        return call_in(GetParam().state, command, json_object({{"path", path.string()}}));
    }
    lib::Answer copy(const stdfs::path& from, const stdfs::path& to) {
        return call_in(GetParam().state, "copy_file",
                       json_object({{"fromPath", from.string()}, {"toPath", to.string()}}));
    }
};

constexpr std::string_view fs_content = "ligne\n";

TEST_P(FsOnHostileDisk, EveryCallAnswersClearlyAndLeavesThePathAsItWas) {
    const auto& row = GetParam();
    if (auto why = prepare(row.state); !why.empty()) GTEST_SKIP() << why;
    const auto source = scratch_.write_file("downloads/source.srt", "1\n00:00:00,000 --> 00:00:01,000\nBonjour\n");
    const auto path = leave(row.state, where(row.state, "hostile.srt"), fs_content);
    const auto copied = at("downloads/copy.srt");
    const auto before = snapshot();

    check(on_path("read_file", path), row.read_file, path, "", "read_file");
    check(on_path("read_text_file", path), row.read_text_file, path, "", "read_text_file");
    const auto lines = on_path("read_text_file_lines", path);
    check(lines, row.read_lines, path, "", "read_text_file_lines");
    // Read to its end, so that the file is closed.
    if (lines && row.read_lines.kind == Expect::Kind::ResourceId) {
        while (call("read_text_file_lines_next", R"({"rid":)" + *lines + "}").value_or("null") != "null") {
        }
    }
    check(copy(path, copied), row.copy_from, path, "", "copy_file from it");
    if (row.copy_from.kind == Expect::Kind::Answer) {
        EXPECT_EQ(content_of(copied), content_of(path));
        stdfs::remove(copied);
    }
    if (row.copy_onto.kind != Expect::Kind::Skip)
        check(copy(source, path), row.copy_onto, path, "", "copy_file onto it");
    EXPECT_EQ(snapshot(), before);

    // The service goes on.
    EXPECT_EQ(on_path("read_text_file", source), lib::Answer(R"("1\n00:00:00,000 --> 00:00:01,000\nBonjour\n")"));
}

const std::string unreadable = "cannot read {path}: not a file";
const std::string unwritable = "cannot write {path}: not a file";
const std::string outside = "path not allowed: {path}";

INSTANTIATE_TEST_SUITE_P(
    Table, FsOnHostileDisk,
    ::testing::Values(FsCase{HostileState::Folder, failure(unreadable), failure(unreadable), failure(unreadable),
                             failure(unreadable), failure(unwritable)},
                      FsCase{HostileState::Pipe, failure(unreadable), failure(unreadable), failure(unreadable),
                             failure(unreadable), failure(unwritable)},
                      FsCase{HostileState::Socket, failure(unreadable), failure(unreadable), failure(unreadable),
                             failure(unreadable), failure(unwritable)},
                      FsCase{HostileState::LinkOutOfScope, failure(outside), failure(outside), failure(outside),
                             failure(outside), failure(outside)},
                      // A copy onto it makes the missing file, as the user asked: not checked here.
                      FsCase{HostileState::DanglingLink, failure("cannot read {target}: No such file or directory"),
                             failure("cannot read {target}: No such file or directory"),
                             failure("cannot read {target}: No such file or directory"),
                             failure("cannot read {target}: No such file or directory"), skip},
                      // Replacing a file the user may not read is the user's choice: not checked here.
                      FsCase{HostileState::Unreadable, failure("cannot read {path}: Permission denied"),
                             failure("cannot read {path}: Permission denied"),
                             failure("cannot read {path}: Permission denied"),
                             failure("cannot read {path}: Permission denied"), skip},
                      FsCase{HostileState::Empty, answer("[]"), answer(R"("")"), resource_id, answer("null"), skip},
                      FsCase{HostileState::FullDevice, answer("[108,105,103,110,101,10]"), answer(R"("ligne\n")"),
                             resource_id, answer("null"), failure("cannot write {path}: No space left on device")}),
    [](const auto& info) { return std::string(testing::name_of(info.param.state)); });

} // namespace
} // namespace corvellan::shell
