/*
 * Renders the icons in software: Render samples a Shader on a 4×4 grid inside each pixel of a size
 * × size square and averages the colour and coverage into RGBA bytes for an Fl_RGB_Image. Shapes
 * are tests on unit-square coordinates (disc, arrow with tray, diagonal cross); MakeAppIcon and
 * MakeBadge combine them into shaders that give alpha 0 outside the disc and 1 with a colour
 * inside it.
 */
#include "platform/ui/fltk_icons.h"

#include <cmath>
#include <functional>

namespace Platform::Ui {
namespace {

// Sixteen samples per pixel, so coverage comes in steps of 1/16.
constexpr int kSamples = 4;  // per axis, for the antialiased edges

struct Rgb {
  double r, g, b;
};

// A shape answers "which colour is at (x, y)" in the unit square, or
// nothing (transparent) through the alpha it returns.
using Shader = std::function<double(double x, double y, Rgb& colour)>;

std::unique_ptr<Fl_RGB_Image> Render(int size, const Shader& shade) {
  auto* pixels = new uchar[static_cast<size_t>(size) * size * 4];
  for (int py = 0; py < size; ++py) {
    for (int px = 0; px < size; ++px) {
      double r = 0, g = 0, b = 0, a = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          Rgb c{0, 0, 0};
          // Each sample sits at the centre of its sub-cell: for size 32, pixel 0 and sample 0 the
          // coordinate is 0.125 / 32.
          const double alpha =
              shade((px + (sx + 0.5) / kSamples) / size, (py + (sy + 0.5) / kSamples) / size, c);
          r += c.r * alpha;
          g += c.g * alpha;
          b += c.b * alpha;
          a += alpha;
        }
      }
      uchar* out = pixels + (static_cast<size_t>(py) * size + px) * 4;
      // Colour channels are the coverage-weighted mean, not premultiplied.
      out[0] = static_cast<uchar>(a > 0 ? r / a : 0);
      out[1] = static_cast<uchar>(a > 0 ? g / a : 0);
      out[2] = static_cast<uchar>(a > 0 ? b / a : 0);
      // For example, 8 of 16 samples inside the shape give lround(0.5 × 255) = 128.
      out[3] = static_cast<uchar>(std::lround(a / (kSamples * kSamples) * 255));
    }
  }
  auto image = std::make_unique<Fl_RGB_Image>(pixels, size, size, 4);
  image->alloc_array = 1;  // the image frees `pixels`
  return image;
}

bool InDisc(double x, double y) {
  const double dx = x - 0.5, dy = y - 0.5;
  // A radius of 0.47 keeps the disc just inside the square.
  return dx * dx + dy * dy <= 0.47 * 0.47;
}

bool InArrowAndTray(double x, double y) {
  const bool shaft = std::fabs(x - 0.5) <= 0.08 && y >= 0.17 && y <= 0.52;
  // The head is a triangle whose half-width is (0.70 − 0.44) × 0.85 = 0.221 at y = 0.44, narrowing
  // to a point at y = 0.70; it overlaps the shaft between 0.44 and 0.52.
  const bool head = y >= 0.44 && y <= 0.70 && std::fabs(x - 0.5) <= (0.70 - y) * 0.85;
  const bool tray = y >= 0.74 && y <= 0.81 && std::fabs(x - 0.5) <= 0.24;
  return shaft || head || tray;
}

bool InCross(double x, double y) {
  const double dx = x - 0.5, dy = y - 0.5;
  const bool inBox = std::fabs(dx) <= 0.2 && std::fabs(dy) <= 0.2;
  // Two diagonal bands, 0.09 either side of each diagonal, cut off at a box 0.4 wide.
  return inBox && (std::fabs(dx - dy) <= 0.09 || std::fabs(dx + dy) <= 0.09);
}

}  // namespace

std::unique_ptr<Fl_RGB_Image> MakeAppIcon(int size) {
  return Render(size, [](double x, double y, Rgb& c) {
    if (!InDisc(x, y)) return 0.0;
    if (InArrowAndTray(x, y)) {
      c = {255, 255, 255};
    } else {
      // Lighter at the top, as if lit from above.
      c = {40 - 25 * y, 150 - 70 * y, 230 - 70 * y};
    }
    return 1.0;
  });
}

std::unique_ptr<Fl_RGB_Image> MakeBadge(int size, BadgeKind kind) {
  return Render(size, [kind](double x, double y, Rgb& c) {
    if (!InDisc(x, y)) return 0.0;
    if (kind == BadgeKind::Question) {
      c = {40, 110, 210};
    } else if (InCross(x, y)) {
      c = {255, 255, 255};
    } else {
      c = {210, 40, 40};
    }
    return 1.0;
  });
}

}  // namespace Platform::Ui
