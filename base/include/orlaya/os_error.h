#pragma once

#include <string>
#include <system_error>

namespace orlaya {

// "Permission denied (os error 13)": the system's text for `error` followed by its number, the
// one form in which every failure of the operating system is reported. Safe on any thread.
[[nodiscard]] std::string os_error_message(int error);

// The same for an error code of the system or generic category (what the file-system library
// reports); a code of any other category keeps its own message.
[[nodiscard]] std::string os_error_message(const std::error_code& error);

}  // namespace orlaya
