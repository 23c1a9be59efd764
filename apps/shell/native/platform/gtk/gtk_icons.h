#pragma once

// Site icons as the chrome gets them: small PNG images.

#include <gtk/gtk.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orlaya::platform::gtk {

inline constexpr int kIconLimit = 32;

struct PixelSize {
    int width = 0;
    int height = 0;
    bool operator==(const PixelSize&) const = default;
};

// The largest size within limit x limit with the same proportions, never larger than the
// original and at least one pixel each way.
[[nodiscard]] PixelSize fit_within(PixelSize size, int limit);

// Scales four-byte premultiplied pixels down by averaging each target pixel's source area.
[[nodiscard]] std::vector<std::uint8_t> scale_down(const std::uint8_t* pixels, PixelSize from,
                                                   std::size_t stride, PixelSize to);

// The texture as PNG bytes of at most kIconLimit x kIconLimit pixels; nothing when it cannot be
// encoded.
[[nodiscard]] std::optional<std::string> icon_png(GdkTexture* texture);

}  // namespace orlaya::platform::gtk
