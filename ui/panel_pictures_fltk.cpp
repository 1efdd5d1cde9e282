#include "ui/panel_pictures_fltk.h"

#include <FL/Enumerations.H>
#include <FL/Fl_Image_Surface.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace {

struct Rgba {
    double r = 0, g = 0, b = 0, a = 0;
};

Rgba over(const Rgba& top, const Rgba& bottom)
{
    const double a = top.a + bottom.a * (1.0 - top.a);
    if (a <= 0.0)
        return {};
    const auto mix = [&](double t, double u) { return (t * top.a + u * bottom.a * (1.0 - top.a)) / a; };
    return {mix(top.r, bottom.r), mix(top.g, bottom.g), mix(top.b, bottom.b), a};
}

// Paints a picture of w x h from a function of the point, 4 x 4 samples per pixel so the
// edges are smooth. Colours are 0..255, alpha 0..1.
std::vector<uint8_t> paint(int w, int h, int channels, const std::function<Rgba(double, double)>& colourAt)
{
    std::vector<uint8_t> pixels(std::size_t(w * h * channels));
    constexpr int kSamples = 4;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            Rgba sum;
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    const Rgba c = colourAt(x + (sx + 0.5) / kSamples, y + (sy + 0.5) / kSamples);
                    sum.r += c.r * c.a;
                    sum.g += c.g * c.a;
                    sum.b += c.b * c.a;
                    sum.a += c.a;
                }
            }
            uint8_t* pixel = &pixels[std::size_t((y * w + x) * channels)];
            const double alpha = sum.a / (kSamples * kSamples);
            const double weight = sum.a > 0.0 ? sum.a : 1.0;
            const double r = sum.r / weight, g = sum.g / weight, b = sum.b / weight;
            if (channels == 4) {
                pixel[0] = uint8_t(std::lround(std::clamp(r, 0.0, 255.0)));
                pixel[1] = uint8_t(std::lround(std::clamp(g, 0.0, 255.0)));
                pixel[2] = uint8_t(std::lround(std::clamp(b, 0.0, 255.0)));
                pixel[3] = uint8_t(std::lround(alpha * 255.0));
            } else {
                // Opaque pictures: what is not covered is black.
                pixel[0] = uint8_t(std::lround(std::clamp(r * alpha, 0.0, 255.0)));
                pixel[1] = uint8_t(std::lround(std::clamp(g * alpha, 0.0, 255.0)));
                pixel[2] = uint8_t(std::lround(std::clamp(b * alpha, 0.0, 255.0)));
            }
        }
    }
    return pixels;
}

// An RGB(A) image over pixels that live as long as the program.
Fl_RGB_Image& keep(std::vector<uint8_t> pixels, int w, int h, int channels)
{
    auto* kept = new std::vector<uint8_t>(std::move(pixels));
    return *new Fl_RGB_Image(kept->data(), w, h, channels);
}

bool inRect(double x, double y, double x0, double y0, double x1, double y1)
{
    return x >= x0 && x < x1 && y >= y0 && y < y1;
}

// Distance from (x, y) to the segment (ax, ay)-(bx, by).
double segmentDistance(double x, double y, double ax, double ay, double bx, double by)
{
    const double dx = bx - ax, dy = by - ay;
    const double t = std::clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(x - ax - t * dx, y - ay - t * dy);
}

// The globe of the splash and the program icon: dark red with yellow bands (the projector's
// start-up picture), lit from the top left. (cx, cy) centre, r radius.
Rgba globeAt(double x, double y, double cx, double cy, double r)
{
    const double dx = (x - cx) / r, dy = (y - cy) / r;
    const double d2 = dx * dx + dy * dy;
    if (d2 >= 1.0)
        return {};
    const double dz = std::sqrt(1.0 - d2);
    // Point on the sphere, turned a little so the bands curve.
    const double tilt = 0.35;
    const double py = dy * std::cos(tilt) - dz * std::sin(tilt);
    const double pz = dy * std::sin(tilt) + dz * std::cos(tilt);
    const double longitude = std::atan2(dx, pz);
    const double latitude = std::asin(std::clamp(-py, -1.0, 1.0));
    // Two bands crossing as on the test pattern, as lines of the map.
    const double u = longitude / M_PI, v = latitude / (M_PI / 2);
    const bool band = std::fabs(u - v) < 0.09 || std::fabs(u + v) < 0.09;
    const bool grid = std::fabs(std::remainder(longitude, M_PI / 6)) < 0.018 / std::max(dz, 0.2)
                      || std::fabs(std::remainder(latitude, M_PI / 6)) < 0.018 / std::max(dz, 0.2);
    Rgba base = band ? Rgba{255, 220, 40, 1} : Rgba{140, 12, 16, 1};
    if (grid && !band)
        base = {190, 60, 50, 1};
    const double light = std::clamp(0.25 + 0.85 * (-0.45 * dx - 0.55 * dy + 0.70 * dz), 0.18, 1.15);
    const double shine = std::pow(std::max(0.0, -0.45 * dx - 0.55 * dy + 0.70 * dz), 24) * 120;
    return {base.r * light + shine, base.g * light + shine, base.b * light + shine, 1};
}

Rgba splashBackground(double x, double y)
{
    const double t = y / 192.0;
    Rgba sky{16 * (1 - t) + 4 * t, 16 * (1 - t) + 4 * t, 128 * (1 - t) + 40 * t, 1};
    // A soft glow behind the globe.
    const double glow = std::exp(-std::pow(std::hypot(x - 72, y - 92) / 70, 2)) * 0.55;
    sky = over({70, 110, 255, glow}, sky);
    // A few fixed stars.
    for (int i = 0; i < 40; ++i) {
        const double sx = std::fmod(i * 97.31 + 13, 256.0), sy = std::fmod(i * 53.77 + 7, 192.0);
        const double d = std::hypot(x - sx, y - sy);
        if (d < 0.9)
            sky = over({255, 255, 230, 0.35 + 0.5 * ((i * 7) % 5) / 4.0}, sky);
    }
    return sky;
}

}  // namespace

Fl_RGB_Image& splashImage()
{
    static Fl_RGB_Image* splash = [] {
        constexpr int w = 256, h = 192;
        const std::vector<uint8_t> base = paint(w, h, 3, [](double x, double y) {
            const Rgba back = splashBackground(x, y);
            // Rim light around the globe.
            const double d = std::hypot(x - 72, y - 92);
            Rgba colour = over({120, 170, 255, std::clamp(1.0 - std::fabs(d - 55) / 2.5, 0.0, 1.0) * 0.8}, back);
            return over(globeAt(x, y, 72, 92, 54), colour);
        });
        Fl_RGB_Image backdrop(base.data(), w, h, 3);
        // The lettering is drawn by the toolkit, in the interface's font.
        Fl_Image_Surface surface(w, h);
        surface.set_current();
        backdrop.draw(0, 0);
        fl_font(FL_HELVETICA_BOLD, 27);
        fl_color(fl_rgb_color(10, 10, 50));
        fl_draw("Rolvex", 139, 74);
        fl_color(FL_WHITE);
        fl_draw("Rolvex", 137, 72);
        fl_color(fl_rgb_color(10, 10, 50));
        fl_draw("Player", 139, 102);
        fl_color(fl_rgb_color(255, 220, 40));
        fl_draw("Player", 137, 100);
        fl_color(fl_rgb_color(120, 170, 255));
        fl_line(138, 110, 244, 110);
        fl_font(FL_HELVETICA, 12);
        fl_color(fl_rgb_color(220, 225, 255));
        fl_draw("for RolvexK7", 138, 127);
        fl_draw("ver.2.0.0", 138, 143);
        fl_font(FL_HELVETICA, 10);
        fl_color(fl_rgb_color(150, 160, 210));
        fl_draw("Tarnwick / Veldamore", 0, 170, w, 16, FL_ALIGN_CENTER);
        Fl_RGB_Image* drawn = surface.image();
        Fl_Display_Device::display_device()->set_current();
        return drawn;
    }();
    return *splash;
}

Fl_RGB_Image& fileModeIcon()
{
    static Fl_RGB_Image& icon = keep(paint(16, 16, 4, [](double x, double y) {
        // A sheet with its top right corner folded, holding a picture of sky, sun and hills.
        if (!inRect(x, y, 2.5, 1.5, 13.5, 14.5) || (x - 9.5) > (y - 1.5))
            return Rgba{};
        if (x > 9.5 && y < 5.5)
            return (x - 9.5) > (y - 1.5) - 0.9 || y > 4.6 || x < 10.4 ? Rgba{70, 70, 90, 1}
                                                                       : Rgba{200, 200, 212, 1};
        if (x < 3.4 || x > 12.6 || y < 2.4 || y > 13.6 || (x - 9.5) > (y - 1.5) - 0.9)
            return Rgba{70, 70, 90, 1};
        if (inRect(x, y, 4.5, 6, 11.5, 12.5)) {
            if (std::hypot(x - 9.5, y - 7.8) < 1.2)
                return Rgba{255, 210, 40, 1};
            if (y > 10.5 - 1.6 * std::sin((x - 4.5) * 0.9))
                return Rgba{60, 160, 60, 1};
            return Rgba{110, 170, 240, 1};
        }
        return Rgba{250, 250, 252, 1};
    }), 16, 16, 4);
    return icon;
}

Fl_RGB_Image& folderModeIcon()
{
    static Fl_RGB_Image& icon = keep(paint(16, 16, 4, [](double x, double y) {
        const bool tab = inRect(x, y, 1.5, 3, 7, 5.5);
        const bool back = inRect(x, y, 1.5, 4.5, 14.5, 13.5);
        // The front flap, slanted like an opened folder.
        const bool front = y > 6.5 && y < 13.5 && x > 1.5 + (13.5 - y) * 0.25 && x < 14.5 - (13.5 - y) * 0.05;
        if (front) {
            const bool rim = y < 7.5 || y > 12.5 || x < 2.5 + (13.5 - y) * 0.25 || x > 13.5;
            return rim ? Rgba{170, 120, 0, 1} : Rgba{255, 214, 60, 1};
        }
        if (tab || back) {
            const bool rim = x < 2.5 || x > 13.5 || y < 3.9 || y > 12.5;
            return rim ? Rgba{160, 110, 0, 1} : Rgba{235, 180, 30, 1};
        }
        return Rgba{};
    }), 16, 16, 4);
    return icon;
}

Fl_RGB_Image& closeIcon()
{
    static Fl_RGB_Image& icon = keep(paint(16, 16, 4, [](double x, double y) {
        // A rounded red square with a white cross.
        const double cx = std::clamp(x, 3.0, 13.0), cy = std::clamp(y, 3.0, 13.0);
        if (std::hypot(x - cx, y - cy) > 2.5)
            return Rgba{};
        const double shade = 1.0 - 0.25 * (y / 16.0);
        const bool cross = segmentDistance(x, y, 4.5, 4.5, 11.5, 11.5) < 1.2
                           || segmentDistance(x, y, 11.5, 4.5, 4.5, 11.5) < 1.2;
        return cross ? Rgba{255, 255, 255, 1} : Rgba{220 * shade, 30 * shade, 30 * shade, 1};
    }), 16, 16, 4);
    return icon;
}

Fl_RGB_Image& adjustIcon()
{
    static Fl_RGB_Image& icon = keep(paint(15, 15, 4, [](double x, double y) {
        // A wrench lying from the bottom left to the top right: a handle and an open ring head.
        const double handle = segmentDistance(x, y, 2.5, 12.5, 8.5, 6.5);
        const double head = std::hypot(x - 10.3, y - 4.7);
        // The jaw: a slot cut into the head, opening to the top right.
        const double jaw = segmentDistance(x, y, 10.6, 4.4, 14.5, 0.5);
        const bool metal = (handle < 1.6 || head < 4.0) && !(jaw < 1.4 && head > 0.0);
        return metal ? Rgba{0, 0, 0, 1} : Rgba{};
    }), 15, 15, 4);
    return icon;
}
