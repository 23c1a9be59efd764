/*
 * Checks split_search_path on colon-separated lists: folders come back in order and as written,
 * and every empty entry becomes ".", including the whole empty string.
 */
#include "orlaya/search_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orlaya {
namespace {

TEST(SplitSearchPath, FoldersInOrderWithEmptyEntriesAsTheWorkingDirectory) {
    struct Case {
        const char* name;
        const char* path;
        std::vector<std::string> folders;
    };
    // A list with k separators yields k + 1 folders, so "::" gives three and "" gives one.
    const Case cases[] = {
        {"one folder", "/usr/bin", {"/usr/bin"}},
        {"several", "/a:/b/c:/d", {"/a", "/b/c", "/d"}},
        {"empty list", "", {"."}},
        {"leading empty entry", ":/a", {".", "/a"}},
        {"trailing empty entry", "/a:", {"/a", "."}},
        {"doubled separator", "/a::/b", {"/a", ".", "/b"}},
        {"only separators", "::", {".", ".", "."}},
        {"relative folders kept as written", "bin:./x", {"bin", "./x"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(split_search_path(c.path), c.folders) << c.name;
    }
}

}  // namespace
}  // namespace orlaya
