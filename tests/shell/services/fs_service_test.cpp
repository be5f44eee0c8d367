/*
 * Tests the file service through the FileTree fixture: each test writes files in the scratch tree,
 * calls a command with JSON arguments, and checks both the answer and what is left on disk. Paths
 * outside "data" and "downloads" are refused unless they were admitted. Copies go through a
 * temporary file that is renamed at the end, and a failed copy must leave the destination and its
 * folder as they were. One test calls files::copy_file directly, to reach failures that happen
 * after the temporary file exists.
 */
#include "file_tree.hpp"
#include "service_calls.hpp"
#include "shell/services/fs/file_operations.hpp"
#include "shell/services/fs/fs_service.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace corvellan::shell {
namespace {

namespace stdfs = std::filesystem;
using testing::json_object;

class FsService : public testing::FileTree {
protected:
    // Runs after FileTree's constructor has built scope_, so the service shares that scope and the
    // resource table.
    FsService() { service_ = make_fs_service(scope_, resources_); }

    lib::Answer copy(const stdfs::path& from, const stdfs::path& to) {
        return call("copy_file", json_object({{"fromPath", from.string()}, {"toPath", to.string()}}));
    }
    lib::Answer on_path(std::string_view command, const stdfs::path& path) {
        return call(command, json_object({{"path", path.string()}}));
    }
};

TEST_F(FsService, CopiesIntoAnAllowedFolderAndOverAnExistingFile) {
    const auto source = scratch_.write_file("data/job/subtitles.fr.srt", "1\n00:00:00,000 --> 00:00:01,000\nBonjour\n");
    EXPECT_EQ(copy(source, at("downloads/new.srt")), lib::Answer("null"));
    EXPECT_EQ(content_of(at("downloads/new.srt")), content_of(source));

    // The existing file is longer than the source, so equal content afterwards shows it was
    // replaced whole rather than overwritten only up to the source's length.
    scratch_.write_file("downloads/old.srt", "an older and much longer content than the copy brings");
    EXPECT_EQ(copy(source, at("downloads/old.srt")), lib::Answer("null"));
    EXPECT_EQ(content_of(at("downloads/old.srt")), content_of(source));
    // Only the two copies are listed, so no temporary file was left beside them.
    EXPECT_EQ(names_in(at("downloads")), (std::vector<std::string>{"new.srt", "old.srt"}));
}

TEST_F(FsService, CopiesToAPathADialogAdmittedAndRefusesOthersOutside) {
    const auto source = scratch_.write_file("data/job/video_subbed.mp4", "video");
    // Refused on the destination, because "outside" matches no allow pattern and nothing has been
    // admitted yet.
    const auto refused = copy(source, at("outside/video.mp4"));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "path not allowed: " + at("outside/video.mp4").string());
    EXPECT_TRUE(names_in(at("outside")).empty());

    // Admitting this exact path lets that one destination through the same scope.
    ASSERT_TRUE(admitted_->admit(at("outside/video.mp4")).has_value());
    EXPECT_EQ(copy(source, at("outside/video.mp4")), lib::Answer("null"));
    EXPECT_EQ(content_of(at("outside/video.mp4")), "video");

    // Another file in the same folder is still refused as a source, and the error names that
    // source.
    const auto secret = scratch_.write_file("outside/secret", "secret");
    const auto read_out = copy(secret, at("downloads/secret"));
    ASSERT_FALSE(read_out.has_value());
    EXPECT_EQ(read_out.error(), "path not allowed: " + secret.string());
}

TEST_F(FsService, FailedCopyLeavesNoTemporaryFileAndTheDestinationIntact) {
    const auto destination = scratch_.write_file("downloads/kept.srt", "kept");

    // The source vanished between the result and the copy.
    const auto vanished = copy(at("data/job/gone.srt"), destination);
    ASSERT_FALSE(vanished.has_value());
    EXPECT_NE(vanished.error().find("No such file"), std::string::npos) << vanished.error();

    // The destination folder may not be written to.
    const auto source = scratch_.write_file("data/job/new.srt", "new");
    ::chmod(scratch_.path().c_str(), 0755);
    ::chmod(source.c_str(), 0644);
    ::chmod(at("data").c_str(), 0755);
    ::chmod(at("data/job").c_str(), 0755);
    ::chmod(at("downloads").c_str(), 0555);
    lib::Answer read_only;
    {
        // The super-user would not be refused by a 0555 folder, so the guard drops those rights
        // for this one call.
        testing::WithoutSuperUserRights unprivileged;
        read_only = copy(source, destination);
    }
    ::chmod(at("downloads").c_str(), 0755);
    ASSERT_FALSE(read_only.has_value());
    EXPECT_NE(read_only.error().find("Permission denied"), std::string::npos) << read_only.error();

    // Neither failure changed the existing file or added a name to downloads.
    EXPECT_EQ(content_of(destination), "kept");
    EXPECT_EQ(names_in(at("downloads")), std::vector<std::string>{"kept.srt"});
}

TEST(FileCopy, FailingAfterTheTemporaryFileExistsRemovesIt) {
    testing::ScratchFolder scratch;
    const auto kept = scratch.write_file("kept", "kept");
    // Reading a process's own memory from address 0 fails at the first read, once the copy has begun.
    auto unreadable = files::copy_file("/proc/self/mem", kept);
    ASSERT_FALSE(unreadable.has_value());
    // One entry, "kept", so the temporary file made before the failed read was removed.
    EXPECT_EQ(std::distance(stdfs::directory_iterator(scratch.path()), stdfs::directory_iterator()), 1);

    // A folder where the file should go: the rename at the end fails.
    const auto source = scratch.write_file("source", "source");
    const auto folder = scratch.make_folder("folder");
    ASSERT_FALSE(files::copy_file(source, folder).has_value());
    EXPECT_TRUE(stdfs::is_directory(folder));
    // Three entries: kept, source and folder. The temporary file went away after the rename
    // failed, and the folder it should have replaced is still empty.
    EXPECT_EQ(std::distance(stdfs::directory_iterator(scratch.path()), stdfs::directory_iterator()), 3);
    EXPECT_TRUE(stdfs::is_empty(folder));
}

TEST_F(FsService, ReadsFilesFoldersAndExistence) {
    scratch_.write_file("data/folder/b.txt", "ligne une\r\nligne deux\n\ndernière");
    scratch_.write_file("data/folder/a.bin", std::string("\x00\xff\x7f", 3));
    scratch_.make_folder("data/folder/sub");
    // read_dir reports the link as a symlink that is neither a file nor a folder, so entries are
    // not followed.
    stdfs::create_symlink(at("data/folder/a.bin"), at("data/folder/link"));

    EXPECT_EQ(on_path("read_dir", at("data/folder")),
              lib::Answer(R"([{"name":"a.bin","isDirectory":false,"isFile":true,"isSymlink":false},)"
                          R"({"name":"b.txt","isDirectory":false,"isFile":true,"isSymlink":false},)"
                          R"({"name":"link","isDirectory":false,"isFile":false,"isSymlink":true},)"
                          R"({"name":"sub","isDirectory":true,"isFile":false,"isSymlink":false}])"));
    // Bytes come back as a JSON array of their values: 0x00, 0xff and 0x7f give [0,255,127].
    EXPECT_EQ(on_path("read_file", at("data/folder/a.bin")), lib::Answer("[0,255,127]"));
    // The text comes back as a JSON string, byte for byte, with its \r\n kept.
    EXPECT_EQ(on_path("read_text_file", at("data/folder/b.txt")),
              lib::Answer("\"ligne une\\r\\nligne deux\\n\\ndernière\""));
    EXPECT_EQ(on_path("exists", at("data/folder/b.txt")), lib::Answer("true"));
    EXPECT_EQ(on_path("exists", at("data/folder/none")), lib::Answer("false"));
    // Outside the scope, exists fails instead of answering false.
    EXPECT_FALSE(on_path("exists", at("outside")).has_value());
    EXPECT_FALSE(on_path("read_file", at("data/folder/none")).has_value());
}

TEST_F(FsService, RefusesToReadOrCopyWhatIsNotAFile) {
    // A pipe would keep the reading thread waiting for a writer that never comes.
    ASSERT_EQ(::mkfifo(at("data/pipe").c_str(), 0600), 0);
    // All three read commands, and copy from the pipe, give this same text.
    const lib::Answer refused = std::unexpected("cannot read " + at("data/pipe").string() + ": not a file");
    for (const char* command : {"read_file", "read_text_file", "read_text_file_lines"})
        EXPECT_EQ(on_path(command, at("data/pipe")), refused) << command;
    EXPECT_EQ(copy(at("data/pipe"), at("downloads/pipe")), refused);
    const auto folder = scratch_.make_folder("data/folder");
    EXPECT_EQ(on_path("read_file", folder),
              lib::Answer(std::unexpected("cannot read " + folder.string() + ": not a file")));
    // The refused pipe copy created nothing in downloads.
    EXPECT_TRUE(names_in(at("downloads")).empty());
}

TEST_F(FsService, ReadsATextFileLineByLineUntilNull) {
    scratch_.write_file("data/lines.txt", "un\r\ndeux\n\ntrois");
    const auto rid = on_path("read_text_file_lines", at("data/lines.txt"));
    ASSERT_TRUE(rid.has_value()) << rid.error();
    const std::string next = R"({"rid":)" + *rid + "}";
    std::vector<std::string> lines;
    // Five calls for four lines: \r\n and \n both end a line, the blank line gives "", the last
    // line comes without a newline, and then null follows.
    for (int i = 0; i < 5; ++i) lines.push_back(call("read_text_file_lines_next", next).value());
    EXPECT_EQ(lines, (std::vector<std::string>{"\"un\"", "\"deux\"", "\"\"", "\"trois\"", "null"}));
    // After null the resource has left the table, so its id is unknown.
    EXPECT_EQ(call("read_text_file_lines_next", next), lib::Answer(std::unexpected("unknown resource id " + *rid)));
}

TEST_F(FsService, CreatesFoldersOnlyInsideTheScope) {
    EXPECT_EQ(call("mkdir", R"({"path":")" + at("data/a/b").string() + R"(","options":{"recursive":true}})"),
              lib::Answer("null"));
    EXPECT_TRUE(stdfs::is_directory(at("data/a/b")));
    // A second recursive mkdir on an existing folder succeeds.
    EXPECT_EQ(call("mkdir", R"({"path":")" + at("data/a/b").string() + R"(","options":{"recursive":true}})"),
              lib::Answer("null"));
    // Without recursive, both an existing folder and a missing parent (data/c) are errors.
    EXPECT_FALSE(on_path("mkdir", at("data/a/b")).has_value());
    EXPECT_FALSE(on_path("mkdir", at("data/c/d")).has_value());
    // Refused outside the scope even when recursive, and nothing is created there.
    EXPECT_FALSE(
        call("mkdir", R"({"path":")" + at("outside/x").string() + R"(","options":{"recursive":true}})").has_value());
    EXPECT_FALSE(stdfs::exists(at("outside/x")));
}

TEST_F(FsService, FolderScopesAndBaseFoldersAreRefusedClearly) {
    for (const char* scope_name : {"scope-app-index", "scope-app-recursive"}) {
        const auto answer = call(scope_name, "{}");
        ASSERT_FALSE(answer.has_value());
        EXPECT_EQ(answer.error(),
                  std::string(scope_name) + " names a folder scope of the file service, not an operation it answers");
    }
    const auto based = call("read_file", R"({"path":"settings.json","options":{"baseDir":14}})");
    ASSERT_FALSE(based.has_value());
    // Only part of the text is checked: that baseDir is refused.
    EXPECT_NE(based.error().find("baseDir is not supported"), std::string::npos) << based.error();
}

} // namespace
} // namespace corvellan::shell
