#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace orlaya {

// A private HOME for one test, removed afterwards; the previous HOME comes back.
struct TempHome {
    std::filesystem::path path;
    std::optional<std::string> previous;

    TempHome() {
        std::string pattern = (std::filesystem::temp_directory_path() / "orlaya-home-XXXXXX");
        path = mkdtemp(pattern.data());
        if (const char* home = std::getenv("HOME")) {
            previous = home;
        }
        setenv("HOME", path.c_str(), 1);
    }
    ~TempHome() {
        if (previous) {
            setenv("HOME", previous->c_str(), 1);
        } else {
            unsetenv("HOME");
        }
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;
};

}  // namespace orlaya
