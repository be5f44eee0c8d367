#pragma once

#include <string>
#include <string_view>

namespace corvellan::shell::services {

// Wraps the body of a service's page script in a small client of the command channel of its own,
// beside the page's: its own random page token and call ids, so that neither ever takes the
// other's answers. The body sees two functions:
//   call(cmd, args): a promise of the answer's value, rejected with the error text;
//   send(cmd, args): the same call, its answer ignored.
// In a page without the channel the body does not run.
std::string page_script_with_client(std::string_view body);

} // namespace corvellan::shell::services
