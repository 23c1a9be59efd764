#pragma once

// The only addresses a social tab window may show: the social platforms' own sign-in hosts over
// https on port 443, and the configured planning-service origin.

#include <string>
#include <string_view>

namespace orlaya::social {

// `planning_origin` is a serialised origin ("https://host" or, for development,
// "http://127.0.0.1:4620"); an address is approved for it when its whole origin is the same.
[[nodiscard]] bool is_approved_destination(std::string_view address,
                                           std::string_view planning_origin);

}  // namespace orlaya::social
