#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "temp_folder.h"

namespace orlaya {

// A private HOME for one test, removed afterwards; the previous HOME comes back.
struct TempHome {
    TempFolder folder{"orlaya-home"};
    std::filesystem::path path = folder.path();
    std::optional<std::string> previous;

    TempHome() {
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
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;
};

}  // namespace orlaya
