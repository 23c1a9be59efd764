#pragma once

// Files and packages for the installer's tests: a snapshot of a tree to compare byte for byte,
// and a gzip tar made by the system's tar.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

#include "temp_folder.h"

namespace orlaya::updates::testing {

inline std::string read_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline void write_file(const std::filesystem::path& file, const std::string& content) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
}

// Every entry below `root` by relative path: file contents, "<dir>" or "<link>target".
inline std::map<std::string, std::string> snapshot(const std::filesystem::path& root) {
    std::map<std::string, std::string> entries;
    if (!std::filesystem::exists(root)) {
        return entries;
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        std::string name = std::filesystem::relative(entry.path(), root).string();
        if (entry.is_symlink()) {
            entries[name] = "<link>" + std::filesystem::read_symlink(entry.path()).string();
        } else if (entry.is_directory()) {
            entries[name] = "<dir>";
        } else {
            entries[name] = read_file(entry.path());
        }
    }
    return entries;
}

// A gzip tar of the contents of `tree` (not the folder itself), as releases are packed.
inline std::string make_package(const std::filesystem::path& tree) {
    std::filesystem::path out = tree.string() + ".tar.gz";
    std::string command = "tar -czf '" + out.string() + "' -C '" + tree.string() + "' .";
    if (std::system(command.c_str()) != 0) {
        return {};
    }
    std::string bytes = read_file(out);
    std::filesystem::remove(out);
    return bytes;
}

}  // namespace orlaya::updates::testing
