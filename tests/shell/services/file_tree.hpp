#pragma once

#include "scratch_folder.hpp"
#include "service_calls.hpp"
#include "shell/acl/file_scope.hpp"
#include "shell/services/resource_table.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace corvellan::testing {

// A private tree whose "data" folder stands for the application data folder and "downloads" for
// the Downloads folder, both in the file allow list; "outside" is in none.
class FileTree : public ::testing::Test {
protected:
    FileTree();

    [[nodiscard]] std::filesystem::path at(const std::filesystem::path& relative) const {
        return scratch_.path() / relative;
    }
    // The names in a folder, to tell that no temporary file was left behind.
    [[nodiscard]] static std::vector<std::string> names_in(const std::filesystem::path& folder);
    [[nodiscard]] static std::string content_of(const std::filesystem::path& file);

    // A call of the service under test, which the test's fixture sets.
    lib::Answer call(std::string_view command, const std::string& arguments) {
        return call_service(*service_, command, arguments);
    }

    ScratchFolder scratch_;
    std::shared_ptr<shell::AdmittedPaths> admitted_ = std::make_shared<shell::AdmittedPaths>();
    std::shared_ptr<const shell::FileScope> scope_;
    std::shared_ptr<shell::ResourceTable> resources_ = std::make_shared<shell::ResourceTable>();
    std::unique_ptr<shell::Service> service_;
};

// Takes away the super-user's right to write anywhere while it lives, so that a read-only folder
// refuses writes as it does for a user. Does nothing for an ordinary user.
class WithoutSuperUserRights {
public:
    WithoutSuperUserRights();
    ~WithoutSuperUserRights();
    WithoutSuperUserRights(const WithoutSuperUserRights&) = delete;
    WithoutSuperUserRights& operator=(const WithoutSuperUserRights&) = delete;

private:
    bool dropped_ = false;
};

} // namespace corvellan::testing
