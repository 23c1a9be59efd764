/*
 * Resolves the shell's per-user and install folders for the GTK platform and two small services,
 * handing out the launch URLs kept in the shared GTK state and opening URIs with the desktop's
 * default handler. The data, cache, temporary and home lookups come from GLib or the environment
 * and fail with a message rather than return a relative or missing path. The data and cache
 * folders both append the same application folder to their base, so each is a subfolder of the
 * user's standard location.
 */
#include <gio/gio.h>
#include <glib.h>
#include <unistd.h>

#include <climits>

#include "gtk_state.h"

namespace orlaya::platform {
namespace {

constexpr const char* kAppFolder = "com.tamberlyx.OrlayaBrowser";

// Only a non-null path beginning with '/' is accepted; anything else fails with a message naming
// `what`, such as "cannot determine the application cache folder".
Result<std::filesystem::path> absolute_dir(const char* dir, const char* what) {
    if (dir == nullptr || dir[0] != '/') {
        return fail(std::string("cannot determine the ") + what + " folder");
    }
    return std::filesystem::path(dir);
}

}  // namespace

Result<std::filesystem::path> app_data_dir() {
    auto base = absolute_dir(g_get_user_data_dir(), "application data");
    // A failed base is returned as it is, so the caller gets the message absolute_dir built.
    if (!base) {
        return base;
    }
    return *base / kAppFolder;
}

Result<std::filesystem::path> app_cache_dir() {
    auto base = absolute_dir(g_get_user_cache_dir(), "application cache");
    if (!base) {
        return base;
    }
    return *base / kAppFolder;
}

Result<std::filesystem::path> resource_dir() {
    // Built tree: resources/ beside the executable; installed: <prefix>/share/orlaya-browser.
    char buffer[PATH_MAX];
    // readlink writes no terminating NUL, so the path is built from the returned length below
    // rather than read as a C string.
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (length <= 0) {
        return fail("cannot determine the executable's folder");
    }
    std::filesystem::path exe(std::string(buffer, static_cast<size_t>(length)));
    auto beside = exe.parent_path() / "resources";
    std::error_code error;
    // The error_code overload does not throw, and an error reads as "not a folder", so the
    // installed layout is used; for /opt/o/bin/shell that gives /opt/o/share/orlaya-browser.
    if (std::filesystem::is_directory(beside, error)) {
        return beside;
    }
    return exe.parent_path().parent_path() / "share" / "orlaya-browser";
}

Result<std::filesystem::path> temp_dir() {
    // The runtime folder is private to the user (0700); the shared temporary folder is not.
    const char* runtime = g_getenv("XDG_RUNTIME_DIR");
    // Only an absolute runtime folder is taken; otherwise GLib's temporary folder goes through the
    // same absolute-path check as the others.
    if (runtime != nullptr && runtime[0] == '/') {
        return std::filesystem::path(runtime);
    }
    return absolute_dir(g_get_tmp_dir(), "temporary");
}

Result<std::filesystem::path> home_dir() {
    const char* home = g_getenv("HOME");
    if (home == nullptr || home[0] != '/') {
        return fail("HOME is not an absolute path");
    }
    return std::filesystem::path(home);
}

std::vector<std::string> launch_urls() {
    return gtk::state().launch_urls;
}

Result<void> open_external(std::string_view uri) {
    GError* error = nullptr;
    std::string text(uri);
    if (!g_app_info_launch_default_for_uri(text.c_str(), nullptr, &error)) {
        // GLib's own message when it gave one, otherwise a generic one naming the URI.
        std::string message = error != nullptr ? error->message : "cannot open " + text;
        g_clear_error(&error);
        return fail(message);
    }
    return {};
}

}  // namespace orlaya::platform
