#include "shell/services/dialog/dialog_script.hpp"
#include "shell/services/opener/opener_script.hpp"

#include "scratch_folder.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sys/wait.h>

namespace corvellan::shell {
namespace {

// The scripts run in Node.js against a stand-in of the page's window that records what they post
// (page_scripts.test.mjs holds the cases).
TEST(PageScripts, BehaveAsThePageExpects) {
    corvellan::testing::ScratchFolder folder;
    std::ofstream(folder.path() / "dialog.js") << dialog::dialog_page_script();
    std::ofstream(folder.path() / "opener.js") << opener::opener_page_script();

    const std::string command = "node --test " CORVELLAN_SOURCE_DIR "/tests/shell/services/page_scripts.test.mjs 2>&1";
    const std::string environment = "CORVELLAN_SCRIPTS_DIR='" + folder.path().string() + "' ";
    FILE* pipe = ::popen((environment + command).c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    for (char buffer[4096]; std::fgets(buffer, sizeof buffer, pipe);) output += buffer;
    const int status = ::pclose(pipe);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    // Node finding no case at all also ends well.
    EXPECT_EQ(output.find("# pass 0"), std::string::npos) << output;
}

} // namespace
} // namespace corvellan::shell
