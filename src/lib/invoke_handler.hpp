#pragma once

#include "lib/contract/command.hpp"

namespace corvellan::lib {

// Dispatches a call to its command: when the name is one of the table's, the call is moved into a
// task of the environment's task set and true is answered at once (the call is answered with the
// failure when no task can be started, the set is ending included); otherwise the call is left
// untouched and false is answered, and the caller answers it with `command_not_found`.
bool invoke_handler(Call& call, const CommandEnvironment& environment);

} // namespace corvellan::lib
