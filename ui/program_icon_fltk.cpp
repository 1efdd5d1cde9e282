/*
 * Paints a 32×32 RGBA globe pixel by pixel on the first call to programIcon and wraps it in one
 * toolkit image. Both the pixel array and the image are function statics, so every window that
 * takes the icon gets the same object, and it lasts for the whole program.
 */
#include "ui/program_icon.h"

#include <FL/Fl_RGB_Image.H>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace {

constexpr int kSize = 32;

struct Rgb {
    double r, g, b;
};

// Dark red globe crossed by yellow bands, like the projector's start-up picture, with a
// soft light from the top left and an anti-aliased rim.
std::array<uint8_t, kSize * kSize * 4> paintIcon()
{
    std::array<uint8_t, kSize * kSize * 4> rgba{};
    const double centre = (kSize - 1) / 2.0;
    const double radius = kSize / 2.0 - 1.0;
    const Rgb globe{128, 0, 0};
    const Rgb band{255, 255, 0};
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            const double dx = (x - centre) / radius;
            const double dy = (y - centre) / radius;
            const double distance = std::sqrt(dx * dx + dy * dy);
            // Pixel distance inside the rim plus half a pixel, clamped to 0..1 to give the alpha.
            // For example, a pixel exactly on the rim (distance 1) gets 0.5, which becomes alpha
            // 128.
            const double coverage = std::clamp((1.0 - distance) * radius + 0.5, 0.0, 1.0);
            // Equator, and one meridian seen as an ellipse.
            const double meridian = std::fabs(dx * dx * 4.0 + dy * dy - 1.0);
            // The third test is a vertical line through the centre. The ellipse term is 0 where
            // dx²·4 + dy² = 1, which is a ring half the globe's width.
            const bool onBand = std::fabs(dy) < 0.07 || meridian < 0.16 || std::fabs(dx) < 0.06;
            const Rgb base = onBand ? band : globe;
            // Brightness falls off with distance from (-0.4, -0.4), clamped to 0.35..1. At the
            // centre it is 1.15 − 0.45·0.566 ≈ 0.90.
            const double light = std::clamp(1.15 - 0.45 * std::hypot(dx + 0.4, dy + 0.4), 0.35, 1.0);
            uint8_t* pixel = &rgba[std::size_t(y * kSize + x) * 4];
            pixel[0] = uint8_t(std::lround(std::min(255.0, base.r * light)));
            pixel[1] = uint8_t(std::lround(std::min(255.0, base.g * light)));
            pixel[2] = uint8_t(std::lround(std::min(255.0, base.b * light)));
            pixel[3] = uint8_t(std::lround(coverage * 255.0));
        }
    }
    return rgba;
}

}  // namespace

const Fl_RGB_Image& programIcon()
{
    // Kept static beside the image, which draws from these bytes.
    static const std::array<uint8_t, kSize * kSize * 4> pixels = paintIcon();
    static const Fl_RGB_Image icon(pixels.data(), kSize, kSize, 4);
    return icon;
}
