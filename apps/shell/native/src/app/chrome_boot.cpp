#include "app/chrome_boot.h"

namespace orlaya {

std::string chrome_boot_script(const Result<Json>& saved_tabs) {
    Json boot{{"tabs", saved_tabs ? *saved_tabs : Json()}};
    // JSON is a script expression; ASCII-only output keeps it one whatever the stored text holds.
    return "window.__ORLAYA_BOOT__ = " + boot.dump(-1, ' ', true, Json::error_handler_t::replace) +
           ";";
}

}  // namespace orlaya
