#pragma once

#include "lib/contract/command.hpp"

namespace corvellan::lib {

// Dispatches a call to its command: when the name is one of the table's, the call is moved into a
// task of its own and true is answered at once; otherwise the call is left untouched and false is
// answered, and the caller answers it with `command_not_found`.
bool invoke_handler(Call& call, const CommandEnvironment& environment);

} // namespace corvellan::lib
