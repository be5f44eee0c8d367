#include "lib/run.hpp"

#include "platform/log.hpp"

namespace corvellan {

void run() {
    log::init_from_env();
    log::info(log::target::lib, "Starting Corvellan v1.0.1");
}

} // namespace corvellan
