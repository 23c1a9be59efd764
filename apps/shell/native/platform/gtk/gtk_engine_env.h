#pragma once

// The environment the web engine's processes start in: whether they are sandboxed and where
// they paint. Set before the first view exists (the processes inherit it); the benchmarks' bare
// windows take the same choices, so both sides of a comparison run alike.

#include <filesystem>

namespace orlaya::platform::gtk {

// Whether `dri_folder` holds a GPU render node ("renderD…"); a display-only device does not count.
[[nodiscard]] bool has_gpu_render_node(const std::filesystem::path& dri_folder);

// Without a render node the engine's GPU painting runs on a software GL driver, whose shader
// compiler alone takes seconds on a cold start; asks the engine's processes to paint on the CPU
// instead. A choice already made in the environment is kept.
void paint_on_cpu_without_gpu(const std::filesystem::path& dri_folder = "/dev/dri");

// Everything the shell sets for the engine: no sandbox as root (see the definition), and the
// paint mode above.
void prepare_engine_environment();

}  // namespace orlaya::platform::gtk
