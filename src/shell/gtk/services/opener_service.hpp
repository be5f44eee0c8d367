#pragma once

#include "shell/acl/file_scope.hpp"
#include "shell/acl/url_scope.hpp"
#include "shell/application.hpp"

#include <functional>
#include <memory>
#include <string_view>

namespace corvellan::shell {

namespace opener {
class OpenerCalls;
}

// The opener service: `open_url` for an address on the opener's allow list, `reveal_item_in_dir`
// for a path inside the file scope, and the page script that sends a link opened in a new window
// to `open_url`. It also takes the outside addresses that the page's navigations are refused for
// (the application's outside-address handler).
class OpenerService final : public Service {
public:
    OpenerService(UrlScope addresses, std::shared_ptr<const FileScope> files);
    ~OpenerService() override;

    [[nodiscard]] std::string_view name() const override { return "opener"; }
    platform::Result<void> initialize(Application& app) override;
    void invoke(std::string_view command, ServiceCall call) override;

    // Hands an address that the main frame would leave the program for to `open_url`, without an
    // answer (a refusal is logged). Any thread; usable as long as the program runs, whether or not
    // this object still exists. `initialize` installs it as the application's handler.
    [[nodiscard]] std::function<void(std::string_view url)> navigation_handoff() const;

private:
    std::shared_ptr<opener::OpenerCalls> calls_;
};

// `addresses` is the opener's allow list of the page grant, `files` the file scope shared with
// the dialog and fs services.
std::unique_ptr<OpenerService> make_opener_service(UrlScope addresses, std::shared_ptr<const FileScope> files);

} // namespace corvellan::shell
