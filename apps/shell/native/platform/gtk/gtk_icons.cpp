/*
 * Turns a site icon texture into PNG bytes at most kIconLimit pixels each way. icon_png reads the
 * texture's size and asks fit_within for a target. When the target is smaller it downloads the
 * pixels, box-averages them with scale_down, wraps the result in a memory texture and encodes
 * that. A texture already small enough is encoded as it is, through a shared reference.
 */
#include "gtk_icons.h"

#include <algorithm>

#include "gobject_ptr.h"

namespace orlaya::platform::gtk {
namespace {

constexpr std::size_t kChannels = 4;

}  // namespace

// For 100x50 with limit 32 the longer side is 100, so width is (100*32+50)/100 = 32 and height is
// (50*32+50)/100 = 16; for 1000x1 the height rounds to 0 and is raised to 1.
PixelSize fit_within(PixelSize size, int limit) {
    if (size.width <= limit && size.height <= limit) {
        return size;
    }
    // Scale by the longer side; the shorter one is rounded to the nearest pixel.
    long long longer = std::max(size.width, size.height);
    // The product is taken in long long so that side * limit cannot overflow int.
    auto scaled = [&](int side) {
        return static_cast<int>(
            std::max(1LL, (static_cast<long long>(side) * limit + longer / 2) / longer));
    };
    return {scaled(size.width), scaled(size.height)};
}

std::vector<std::uint8_t> scale_down(const std::uint8_t* pixels, PixelSize from, std::size_t stride,
                                     PixelSize to) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(to.width) * to.height * kChannels);
    for (int ty = 0; ty < to.height; ++ty) {
        // Each target row covers source rows [y0, y1); from 100 rows down to 32, row 0 takes rows
        // 0 to 2 and row 1 takes rows 3 to 5. The max keeps every range at least one row wide, and
        // columns are split the same way.
        int y0 = static_cast<int>(static_cast<long long>(ty) * from.height / to.height);
        int y1 = std::max(
            y0 + 1, static_cast<int>(static_cast<long long>(ty + 1) * from.height / to.height));
        for (int tx = 0; tx < to.width; ++tx) {
            int x0 = static_cast<int>(static_cast<long long>(tx) * from.width / to.width);
            int x1 = std::max(
                x0 + 1, static_cast<int>(static_cast<long long>(tx + 1) * from.width / to.width));
            std::uint64_t sums[kChannels] = {};
            for (int y = y0; y < y1; ++y) {
                // Rows are stepped by stride, not width, so the source may carry padding at the
                // end of each row.
                const std::uint8_t* row = pixels + static_cast<std::size_t>(y) * stride;
                for (int x = x0; x < x1; ++x) {
                    for (std::size_t c = 0; c < kChannels; ++c) {
                        sums[c] += row[static_cast<std::size_t>(x) * kChannels + c];
                    }
                }
            }
            auto area = static_cast<std::uint64_t>(y1 - y0) * static_cast<std::uint64_t>(x1 - x0);
            std::uint8_t* target =
                out.data() + (static_cast<std::size_t>(ty) * to.width + tx) * kChannels;
            for (std::size_t c = 0; c < kChannels; ++c) {
                // Adding half the area before dividing rounds the average to the nearest value
                // rather than down.
                target[c] = static_cast<std::uint8_t>((sums[c] + area / 2) / area);
            }
        }
    }
    return out;
}

std::optional<std::string> icon_png(GdkTexture* texture) {
    if (texture == nullptr) {
        return std::nullopt;
    }
    PixelSize size{gdk_texture_get_width(texture), gdk_texture_get_height(texture)};
    if (size.width <= 0 || size.height <= 0) {
        return std::nullopt;
    }
    PixelSize target = fit_within(size, kIconLimit);
    // Shares a reference, so the caller's texture stays owned by the caller, and the scaled one
    // below replaces it through adopt.
    auto small = GObjectPtr<GdkTexture>::share(texture);
    if (target != size) {
        // The default download format is four bytes of premultiplied colour per pixel, which
        // averages without fringes at transparent edges.
        std::size_t stride = static_cast<std::size_t>(size.width) * kChannels;
        // The download is tightly packed, four bytes per pixel with no row padding, and the new
        // texture below uses the same layout.
        std::vector<std::uint8_t> pixels(stride * static_cast<std::size_t>(size.height));
        gdk_texture_download(texture, pixels.data(), stride);
        std::vector<std::uint8_t> scaled = scale_down(pixels.data(), size, stride, target);
        GBytes* bytes = g_bytes_new(scaled.data(), scaled.size());
        small = GObjectPtr<GdkTexture>::adopt(
            gdk_memory_texture_new(target.width, target.height, GDK_MEMORY_DEFAULT, bytes,
                                   static_cast<gsize>(target.width) * kChannels));
        // Dropped only after the memory texture exists; the texture holds its own reference to the
        // bytes.
        g_bytes_unref(bytes);
    }
    // Encoding can fail, which yields nothing rather than an empty string.
    GBytes* png = gdk_texture_save_to_png_bytes(small.get());
    if (png == nullptr) {
        return std::nullopt;
    }
    gsize length = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(png, &length));
    std::optional<std::string> encoded;
    // An empty PNG also counts as nothing.
    if (data != nullptr && length > 0) {
        encoded = std::string(data, length);
    }
    g_bytes_unref(png);
    return encoded;
}

}  // namespace orlaya::platform::gtk
