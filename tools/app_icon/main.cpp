// Build step: writes the updater's icon as a Windows .ico file with 32-bit
// images (colour and alpha) at the sizes Windows asks for in a caption bar, the
// task bar and Explorer.
//   app_icon OUTPUT.ico
#include <FL/Fl_RGB_Image.H>

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/fltk_icons.h"

namespace {

constexpr std::array<int, 4> kSizes = {16, 24, 32, 48};
constexpr uint32_t kDirectorySize = 6;
constexpr uint32_t kEntrySize = 16;
constexpr uint32_t kBitmapHeaderSize = 40;

void Put16(std::vector<uint8_t>& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

// One icon image: a BITMAPINFOHEADER of twice the height (colour and mask), the
// BGRA rows bottom-up, then the 1-bit mask (set where fully transparent) in
// rows padded to 32 bits.
std::vector<uint8_t> IconImage(int size) {
  std::unique_ptr<Fl_RGB_Image> image = Platform::Ui::MakeAppIcon(size);
  const auto* rgba = reinterpret_cast<const uint8_t*>(image->data()[0]);
  const uint32_t maskRow = static_cast<uint32_t>((size + 31) / 32 * 4);
  std::vector<uint8_t> out;
  Put32(out, kBitmapHeaderSize);
  Put32(out, static_cast<uint32_t>(size));
  Put32(out, static_cast<uint32_t>(size * 2));
  Put16(out, 1);   // planes
  Put16(out, 32);  // bits per pixel
  Put32(out, 0);   // BI_RGB
  Put32(out, static_cast<uint32_t>(size * size * 4) + maskRow * static_cast<uint32_t>(size));
  for (int i = 0; i < 4; ++i) Put32(out, 0);
  for (int y = size - 1; y >= 0; --y) {
    for (int x = 0; x < size; ++x) {
      const uint8_t* p = rgba + (static_cast<size_t>(y) * size + x) * 4;
      out.insert(out.end(), {p[2], p[1], p[0], p[3]});
    }
  }
  for (int y = size - 1; y >= 0; --y) {
    std::vector<uint8_t> row(maskRow, 0);
    for (int x = 0; x < size; ++x) {
      if (rgba[(static_cast<size_t>(y) * size + x) * 4 + 3] == 0) row[x / 8] |= 0x80 >> (x % 8);
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: app_icon OUTPUT.ico\n");
    return 2;
  }
  std::vector<std::vector<uint8_t>> images;
  for (int size : kSizes) images.push_back(IconImage(size));

  std::vector<uint8_t> file;
  Put16(file, 0);  // reserved
  Put16(file, 1);  // an icon, not a cursor
  Put16(file, static_cast<uint32_t>(images.size()));
  uint32_t offset = kDirectorySize + kEntrySize * static_cast<uint32_t>(images.size());
  for (size_t i = 0; i < images.size(); ++i) {
    file.push_back(static_cast<uint8_t>(kSizes[i]));
    file.push_back(static_cast<uint8_t>(kSizes[i]));
    file.push_back(0);  // no palette
    file.push_back(0);
    Put16(file, 1);
    Put16(file, 32);
    Put32(file, static_cast<uint32_t>(images[i].size()));
    Put32(file, offset);
    offset += static_cast<uint32_t>(images[i].size());
  }
  for (const std::vector<uint8_t>& image : images)
    file.insert(file.end(), image.begin(), image.end());

  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  if (!out) {
    std::fprintf(stderr, "app_icon: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
