#include "orlaya/os_error.h"

#include <cstring>

namespace orlaya {
namespace {

// strerror_r comes in two variants: the GNU one returns the text (which may or may not live in
// the buffer), the POSIX one fills the buffer and returns a status. Overloads take either.
[[maybe_unused]] const char* text_of(const char* returned, const char*) {
    return returned;
}

[[maybe_unused]] const char* text_of(int returned, const char* buffer) {
    return returned == 0 ? buffer : "Unknown error";
}

}  // namespace

std::string os_error_message(int error) {
    char buffer[256] = {};
    const char* text = text_of(::strerror_r(error, buffer, sizeof(buffer)), buffer);
    return std::string(text) + " (os error " + std::to_string(error) + ")";
}

std::string os_error_message(const std::error_code& error) {
    const auto& category = error.category();
    if (category == std::system_category() || category == std::generic_category()) {
        return os_error_message(error.value());
    }
    return error.message();
}

}  // namespace orlaya
