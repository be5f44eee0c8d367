#pragma once

#include "shell/acl/grant.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace corvellan::shell {

// The addresses that the opener may open: patterns of the form {"url": "https://*"}; a deny
// pattern wins over every allow pattern.
class UrlScope {
public:
    // Items without a "url" text are a fault of the grant data.
    static platform::Result<UrlScope> from(const ServiceScope* scope);

    [[nodiscard]] bool allows(std::string_view url) const;
    [[nodiscard]] const std::vector<std::string>& allowed_patterns() const { return allow_; }

private:
    std::vector<std::string> allow_;
    std::vector<std::string> deny_;
};

} // namespace corvellan::shell
