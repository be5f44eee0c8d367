#pragma once

#include "call_probe.hpp"
#include "shell/ipc/service.hpp"

#include <string>
#include <string_view>

namespace corvellan::testing {

// Hands one call to a service as the page channel would, from the main window, and waits for its
// answer.
inline lib::Answer call_service(shell::Service& service, std::string_view command, std::string_view arguments_json) {
    auto probe = make_call(std::string(command), arguments_json);
    service.invoke(command, shell::ServiceCall{std::move(probe.call), "main", "test-page"});
    return probe.wait();
}

// `{"key": "text"}` with the text escaped, for arguments built from paths.
std::string json_object(std::initializer_list<std::pair<std::string_view, std::string_view>> members);

} // namespace corvellan::testing
