/*
 * Tests the GTK engine environment helpers. has_gpu_render_node looks for a render node in a
 * device folder: a renderD entry counts, a card entry alone does not, and a missing folder counts
 * as none. paint_on_cpu_without_gpu sets WEBKIT_SKIA_ENABLE_CPU_RENDERING to "1" only when no
 * render node exists, and keeps any value already set. The fixture saves the variable and restores
 * it after each test. Each case builds its device folder from empty files in a temporary folder.
 */
#include "gtk_engine_env.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "temp_folder.h"

namespace {

using orlaya::TempFolder;
using orlaya::platform::gtk::has_gpu_render_node;
using orlaya::platform::gtk::paint_on_cpu_without_gpu;

constexpr const char* kVariable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

// The variable as the test found it, put back afterwards so cases don't leak into each other.
class PaintMode : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* value = g_getenv(kVariable)) {
            saved_ = value;
        }
        // Cleared so every test starts with the variable unset.
        g_unsetenv(kVariable);
    }
    void TearDown() override {
        if (saved_) {
            g_setenv(kVariable, saved_->c_str(), TRUE);
        } else {
            g_unsetenv(kVariable);
        }
    }

    static void add_device(const std::filesystem::path& folder, const char* name) {
        // Only the file's name matters to the check, so an empty file is enough.
        std::ofstream(folder / name) << "";
    }

    std::optional<std::string> saved_;
};

TEST_F(PaintMode, CpuPaintingOnlyWhenNoRenderNodeExists) {
    struct Case {
        const char* name;
        std::vector<const char*> devices;
        bool gpu;
    };
    const std::vector<Case> cases{
        {"no devices", {}, false},
        {"a display-only card", {"card0"}, false},
        {"a render node", {"card0", "renderD128"}, true},
        {"a render node alone", {"renderD129"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dri("orlaya-dri");
        for (const char* device : c.devices) {
            add_device(dri.path(), device);
        }
        // Cleared again per case, since an earlier case in the loop may have set it.
        g_unsetenv(kVariable);
        EXPECT_EQ(has_gpu_render_node(dri.path()), c.gpu);
        paint_on_cpu_without_gpu(dri.path());
        const char* value = g_getenv(kVariable);
        if (c.gpu) {
            EXPECT_EQ(value, nullptr);
        } else {
            ASSERT_NE(value, nullptr);
            EXPECT_STREQ(value, "1");
        }
    }
}

TEST_F(PaintMode, AMissingDeviceFolderMeansNoGpu) {
    TempFolder home("orlaya-dri");
    EXPECT_FALSE(has_gpu_render_node(home.path() / "absent"));
}

TEST_F(PaintMode, TheUsersOwnChoiceIsKept) {
    TempFolder dri("orlaya-dri");
    // A preset "0" survives even though the empty folder means no GPU.
    g_setenv(kVariable, "0", TRUE);
    paint_on_cpu_without_gpu(dri.path());
    EXPECT_STREQ(g_getenv(kVariable), "0");
}

}  // namespace
