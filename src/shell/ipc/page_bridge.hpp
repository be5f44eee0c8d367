#pragma once

#include "platform/error/error.hpp"

namespace corvellan::shell {

class Application;

// Connects the pages to the back end: the event service (which `AppHandle::emit` then reaches),
// the script that reports each new document, and for every window its command channel and the
// drag-and-drop events of its files. A setup hook: runs after the services are initialised and
// before the windows exist.
platform::Result<void> install_page_bridge(Application& app);

} // namespace corvellan::shell
