#pragma once

#include <glib.h>

#include <memory>

namespace corvellan::shell {

struct GFreeDeleter {
    void operator()(void* memory) const { g_free(memory); }
};
// Owns a text that a GLib call handed over, to be freed with g_free.
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

struct GStrvDeleter {
    void operator()(gchar** texts) const { g_strfreev(texts); }
};
// Owns a NULL-ended array of texts that a GLib call handed over, the texts with it.
using GStrvPtr = std::unique_ptr<gchar*, GStrvDeleter>;

} // namespace corvellan::shell
