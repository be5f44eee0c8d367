#pragma once

#include <glib.h>

#include <memory>
#include <string>

namespace corvellan::shell {

struct GErrorDeleter {
    void operator()(GError* error) const { g_error_free(error); }
};
// Owns a GError that a GLib call reported.
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

inline std::string error_message(const GErrorPtr& error) {
    return error && error->message ? std::string(error->message) : std::string("unknown error");
}

} // namespace corvellan::shell
