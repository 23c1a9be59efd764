#pragma once

// Where the web engine paints page content: on the GPU when the machine has one, on the CPU
// when its GL is a software driver.

#include <filesystem>

namespace orlaya::platform::gtk {

// Whether `dri_folder` holds a GPU render node ("renderD…"); a display-only device does not count.
[[nodiscard]] bool has_gpu_render_node(const std::filesystem::path& dri_folder);

// Without a render node the engine's GPU painting runs on a software GL driver, whose shader
// compiler alone takes seconds on a cold start; asks the engine's processes to paint on the CPU
// instead. A choice already made in the environment is kept.
void paint_on_cpu_without_gpu(const std::filesystem::path& dri_folder = "/dev/dri");

}  // namespace orlaya::platform::gtk
