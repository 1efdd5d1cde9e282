/*
 * Draws the alignment graticule into an RGBA buffer and installs it as the override pattern in
 * PlayerState. show, hide and the query all work on state.overrides.pattern. Drawing goes black
 * fill, white parallels, white meridians, then the red and blue lines last, so those lie over any
 * white line at the same place.
 */
#include "playback/graticule.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/image_slot.h"
#include "core/player_state.h"

namespace {

constexpr int kStepDegrees = 15;
constexpr int kLineWidth = 3;
constexpr int kMainLineWidth = 5;

struct Colour {
    uint8_t r, g, b;
};
constexpr Colour kWhite{255, 255, 255};
constexpr Colour kRed{255, 0, 0};
constexpr Colour kBlue{0, 0, 255};

void paint(uint8_t* pixel, Colour colour)
{
    pixel[0] = colour.r;
    pixel[1] = colour.g;
    pixel[2] = colour.b;
    // Every painted pixel is opaque.
    pixel[3] = 255;
}

// A column `lineWidth` pixels wide centred on `column`, wrapping round the picture's edges.
void meridian(uint8_t* rgba, int32_t width, int32_t height, int column, int lineWidth, Colour colour)
{
    // k runs from -lineWidth/2 to lineWidth/2: -1 to 1 for width 3, -2 to 2 for width 5.
    for (int k = -lineWidth / 2; k <= lineWidth / 2; ++k) {
        // The double modulo wraps negatives: column 0 with k = -2 at width 2048 gives 2046.
        const int x = ((column + k) % width + width) % width;
        for (int32_t y = 0; y < height; ++y) paint(rgba + (std::size_t(y) * width + x) * 4, colour);
    }
}

void parallel(uint8_t* rgba, int32_t width, int32_t height, int row, int lineWidth, Colour colour)
{
    for (int k = -lineWidth / 2; k <= lineWidth / 2; ++k) {
        const int y = row + k;
        // Parallels are clipped at the top and bottom, not wrapped.
        if (y < 0 || y >= height) continue;
        for (int32_t x = 0; x < width; ++x) paint(rgba + (std::size_t(y) * width + x) * 4, colour);
    }
}

int columnOf(int longitude, int32_t width)
{
    // At width 2048: -180 gives 0, 0 gives 1024, and 180 gives 2048 % 2048 = 0, so the blue line
    // sits on the edge column.
    return int(std::lround(double(width) * (longitude + 180) / 360.0)) % width;
}

int rowOf(int latitude, int32_t height)
{
    // At height 1024: latitude 0 gives 512, and -75 gives round(85.33) = 85.
    return int(std::lround(double(height) * (latitude + 90) / 180.0));
}

}  // namespace

void drawGraticule(uint8_t* rgba, int32_t width, int32_t height)
{
    for (std::size_t i = 0; i < std::size_t(width) * std::size_t(height); ++i) paint(rgba + 4 * i, {0, 0, 0});
    // Starting at -75 and stopping before 90 leaves the poles without a line.
    for (int latitude = -90 + kStepDegrees; latitude < 90; latitude += kStepDegrees)
        parallel(rgba, width, height, rowOf(latitude, height), kLineWidth, kWhite);
    // Longitude -180 paints the same column the blue line later covers.
    for (int longitude = -180; longitude < 180; longitude += kStepDegrees)
        meridian(rgba, width, height, columnOf(longitude, width), kLineWidth, kWhite);
    parallel(rgba, width, height, rowOf(0, height), kMainLineWidth, kRed);
    meridian(rgba, width, height, columnOf(0, width), kMainLineWidth, kRed);
    meridian(rgba, width, height, columnOf(180, width), kMainLineWidth, kBlue);
}

bool putGraticule(ImageSlot& slot)
{
    // Memory is checked before the slot is touched, so a failure leaves it as it was.
    PixelBlock pixels(static_cast<uint8_t*>(std::malloc(ImageSlot::kPixelBytes)));
    if (!pixels) return false;
    drawGraticule(pixels.get(), ImageSlot::kWidth, ImageSlot::kHeight);
    std::strcpy(slot.name, "graticule");
    slot.setPixels(std::move(pixels), ImageSlot::kWidth, ImageSlot::kHeight);
    return true;
}

bool showGraticule(PlayerState& state)
{
    auto slot = std::make_unique<ImageSlot>();
    if (!putGraticule(*slot)) return false;
    // Replaces any pattern already shown.
    state.overrides.pattern = std::move(slot);
    return true;
}

void hidePattern(PlayerState& state)
{
    state.overrides.pattern.reset();
}

bool patternShown(const PlayerState& state)
{
    return state.overrides.pattern != nullptr;
}
