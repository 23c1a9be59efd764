// The one network session of every web view the application opens: persistent, under the
// application's own data and cache folders, so cookies and site storage are shared by all tab
// views and survive restarts.

#include <filesystem>
#include <system_error>

#include "gtk_state.h"

namespace orlaya::platform::gtk {
namespace {

constexpr const char* kWebFolder = "web";
constexpr const char* kCookieFile = "cookies.sqlite";

// The folder holds cookies, so it is private to the user.
bool private_folder(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        return false;
    }
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, error);
    return !error;
}

WebKitNetworkSession* new_persistent_session() {
    auto data = app_data_dir();
    auto cache = app_cache_dir();
    if (!data || !cache || !private_folder(*data / kWebFolder)) {
        // Without our own folder the engine's default persistent session still keeps the data.
        g_warning("no application data folder for web data; using the engine's default session");
        return WEBKIT_NETWORK_SESSION(g_object_ref(webkit_network_session_get_default()));
    }
    std::string data_dir = (*data / kWebFolder).string();
    std::string cache_dir = (*cache / kWebFolder).string();
    WebKitNetworkSession* session = webkit_network_session_new(data_dir.c_str(), cache_dir.c_str());
    // The engine keeps cookies in memory unless it is given a store.
    std::string cookies = (*data / kWebFolder / kCookieFile).string();
    webkit_cookie_manager_set_persistent_storage(webkit_network_session_get_cookie_manager(session),
                                                 cookies.c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    return session;
}

// Tabs show their sites' icons, which the engine looks for only when asked to keep them.
WebKitNetworkSession* with_site_icons(WebKitNetworkSession* session) {
    webkit_website_data_manager_set_favicons_enabled(
        webkit_network_session_get_website_data_manager(session), TRUE);
    return session;
}

}  // namespace

WebKitNetworkSession* shared_session() {
    // Created on first use (on the main thread, after the folders are known) and kept for the
    // life of the process: views may outlive any one owner.
    static WebKitNetworkSession* session = with_site_icons(new_persistent_session());
    return session;
}

}  // namespace orlaya::platform::gtk
