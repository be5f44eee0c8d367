#pragma once

#include "platform/error/error.hpp"
#include "shell/acl/grant.hpp"

#include <string>
#include <string_view>

namespace corvellan::shell {

// Where a page call comes from, as the shell knows it.
struct CallOrigin {
    std::string_view window;
    std::string_view webview;
    // The page was served from the program's own assets.
    bool local_content = false;
};

// Where a call that passed the test goes.
struct CallRoute {
    enum class Kind {
        // One of the program's own commands: the command table decides.
        OwnCommand,
        // The shell's own fetch of a channel message's data.
        ChannelFetch,
        // An operation of a shell service.
        Service,
    };
    Kind kind = Kind::OwnCommand;
    std::string_view service;
    std::string_view command;
};

// The key by which a page fetches the data of a channel message; it needs no grant.
inline constexpr std::string_view channel_fetch_key = "plugin:__channel__|fetch";

// Tests one page call against the grant. Content that is not the program's own is refused whatever
// it calls. Keys without the "plugin:" prefix are the program's own commands and pass whatever the
// window; a service key passes when it is not denied and one of its entries matches the caller's
// content and window or web view. The error is the refusal ("Command <key> not allowed by ACL").
platform::Result<CallRoute> check_call(const ResolvedGrant& grant, std::string_view key, const CallOrigin& origin);

// "Command <key> not allowed by ACL".
std::string not_allowed_text(std::string_view key);

} // namespace corvellan::shell
