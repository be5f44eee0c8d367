#pragma once

#include "lib/contract/command.hpp"
#include "platform/error/error.hpp"
#include "shell/acl/file_scope.hpp"
#include "shell/acl/url_scope.hpp"
#include "shell/events/event_service.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace corvellan::shell::opener {

// The desktop's side: the default handler of an address, the file manager. Called on the UI
// thread; returns at once and runs `done` once, on the UI thread, when the desktop has taken the
// request or refused it.
class Launcher {
public:
    virtual ~Launcher() = default;
    using Done = std::move_only_function<void(platform::Result<void>)>;
    virtual void open_address(const std::string& url, Done done) = 0;
    // Shows the item selected in its folder.
    virtual void reveal(const std::filesystem::path& path, Done done) = 0;
};

// The opener's operations: `open_url` {url} for an address on the opener's allow list,
// `reveal_item_in_dir` {path} for a path inside the file scope.
class OpenerCalls {
public:
    OpenerCalls(UrlScope addresses, std::shared_ptr<const FileScope> files, std::unique_ptr<Launcher> launcher,
                UiPoster post);

    // Any thread; answers `call` exactly once.
    void invoke(std::string_view command, lib::Call call);
    // The same as `open_url`, for an address that did not come with a call (a navigation of the
    // page that leaves the program); a refusal or failure is logged.
    void open_without_answer(std::string url);

private:
    void open_url(std::string url, std::move_only_function<void(platform::Result<void>)> done);

    UrlScope addresses_;
    std::shared_ptr<const FileScope> files_;
    std::shared_ptr<Launcher> launcher_;
    UiPoster post_;
};

// The refusal of an address that is not on the allow list.
std::string address_not_allowed_text(std::string_view url);

} // namespace corvellan::shell::opener
