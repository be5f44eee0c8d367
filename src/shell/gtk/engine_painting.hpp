#pragma once

#include <filesystem>

namespace corvellan::shell {

// Whether `dri_folder` (the kernel's /dev/dri) holds a GPU render node, renderD<n>.
bool has_gpu_render_node(const std::filesystem::path& dri_folder);

// The web engine paints the page's layers with GL by default. Without a GPU render node that GL
// is a software rasteriser, on which each blur and shadow of the page is a shader emulated pixel
// by pixel and every new effect a shader compiled first: the start screen then takes seconds to
// come. There the engine is asked for its own CPU painter, which draws the same page in a
// fraction of the time and memory. A choice already in the environment is left alone.
// Reads and may change the environment: call it before any other thread runs.
void choose_engine_painting(const std::filesystem::path& dri_folder = "/dev/dri");

} // namespace corvellan::shell
