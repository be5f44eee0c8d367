#pragma once

#include <string>

namespace corvellan::shell::dialog {

// Added to every page at document start: `alert` shows the service's message box and returns at
// once; `confirm` asks with an OK/Cancel box and returns a promise of the answer.
std::string dialog_page_script();

} // namespace corvellan::shell::dialog
