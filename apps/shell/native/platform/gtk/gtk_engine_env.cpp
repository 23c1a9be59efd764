#include "gtk_engine_env.h"

#include <glib.h>
#include <unistd.h>

#include <cstdio>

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

// As root, the engine's sandbox binds the real root folder into its bus proxy's sandbox and
// leaves a /.flatpak-info file there, after which every GLib program on the machine believes it
// runs inside a sandbox and routes its requests through portals. Root gets no sandbox instead.
void prepare_engine_environment() {
    if (geteuid() == 0 && g_getenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS") == nullptr) {
        std::fprintf(stderr, "warning: running as root; the web engine's sandbox is off\n");
        g_setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", TRUE);
    }
    paint_on_cpu_without_gpu();
}

}  // namespace orlaya::platform::gtk
