#pragma once

#include <expected>
#include <string>
#include <utility>

namespace orlaya {

// Every failure in the system is a value carrying one human-readable message.
template <class T>
using Result = std::expected<T, std::string>;

[[nodiscard]] inline std::unexpected<std::string> fail(std::string message) {
    return std::unexpected<std::string>(std::move(message));
}

}  // namespace orlaya
