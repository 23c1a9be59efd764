#pragma once

#include <cstdint>
#include <string_view>

#include "orlaya/result.h"
#include "url/url.h"

namespace url::detail {

// Which way parsing takes through the steps that have a fast path beside them. A fast path must
// give exactly what the plain steps give; the plain way stays callable so that the fuzzer can
// compare the two on arbitrary input.
enum class Paths : std::uint8_t { fast, plain };

// url::parse, taking the given way.
[[nodiscard]] orlaya::Result<Url> parse(std::string_view input, const Url* base, Paths paths);

}  // namespace url::detail
