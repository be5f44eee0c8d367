/*
 * Decides at start-up whether the web engine should paint on the CPU. It looks for a GPU render
 * node and sets the engine's environment switch when none is found.
 */
#include "shell/gtk/engine_painting.hpp"

#include "platform/log/log.hpp"

#include <cstdlib>
#include <system_error>

namespace corvellan::shell {
namespace {

constexpr const char* cpu_painting_variable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

} // namespace

bool has_gpu_render_node(const std::filesystem::path& dri_folder) {
    std::error_code error;
    // With the error_code overloads, a missing or unreadable folder counts as no render node
    // instead of throwing; the walk stops at the first error.
    for (std::filesystem::directory_iterator entry(dri_folder, error), end; !error && entry != end;
         entry.increment(error)) {
        if (entry->path().filename().string().starts_with("renderD")) return true;
    }
    return false;
}

void choose_engine_painting(const std::filesystem::path& dri_folder) {
    if (std::getenv(cpu_painting_variable) || has_gpu_render_node(dri_folder)) return;
    // The web processes inherit the environment.
    setenv(cpu_painting_variable, "1", 0);
    log::debug(log::target::lib, "no GPU render node in {}: the web engine paints on the CPU", dri_folder.string());
}

} // namespace corvellan::shell
