#include "gtk_paint_mode.h"

#include <glib.h>

#include <system_error>

namespace orlaya::platform::gtk {

namespace {
constexpr const char* kCpuPaintingVariable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
}

bool has_gpu_render_node(const std::filesystem::path& dri_folder) {
    std::error_code error;
    for (std::filesystem::directory_iterator it(dri_folder, error), end; !error && it != end;
         it.increment(error)) {
        if (it->path().filename().string().starts_with("renderD")) {
            return true;
        }
    }
    return false;
}

void paint_on_cpu_without_gpu(const std::filesystem::path& dri_folder) {
    // Web processes inherit this environment, so it must be set before the first view exists.
    if (g_getenv(kCpuPaintingVariable) == nullptr && !has_gpu_render_node(dri_folder)) {
        g_setenv(kCpuPaintingVariable, "1", FALSE);
    }
}

}  // namespace orlaya::platform::gtk
