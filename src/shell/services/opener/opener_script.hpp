#pragma once

#include <string>

namespace corvellan::shell::opener {

// Added to every page at document start: a primary-button click on a link that opens in a new
// window (or with Ctrl or Shift held) goes to the desktop's default handler instead of the web
// view, for http, https, mailto and tel addresses.
std::string opener_page_script();

} // namespace corvellan::shell::opener
