// Writes the preview bitmap: the night stage shrunk to 160 x 120 with the dancer on the
// floor and the name "quba" in block letters, as an 8-bit BMP with a 256-colour table.
//
//   make_preview OUT.bmp
#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <vector>

#include "assetgen/dancer.h"
#include "assetgen/scene.h"

using namespace quba::assets;

namespace {

constexpr int kWidth = 160, kHeight = 120;

// Lower-case letters on a 5 x 9 grid (two rows of ascender, two of descender).
const std::array<const char*, 9> kGlyphQ = {".....", ".....", ".####", "#...#", "#...#",
                                            "#...#", ".####", "....#", "....#"};
const std::array<const char*, 9> kGlyphU = {".....", ".....", "#...#", "#...#", "#...#",
                                            "#...#", ".####", ".....", "....."};
const std::array<const char*, 9> kGlyphB = {"#....", "#....", "####.", "#...#", "#...#",
                                            "#...#", "####.", ".....", "....."};
const std::array<const char*, 9> kGlyphA = {".....", ".....", ".###.", "....#", ".####",
                                            "#...#", ".####", ".....", "....."};

struct Box {
  std::vector<Rgb> colours;
};

// Median cut: splits the set of colours along its widest channel until `count` boxes,
// each box giving its mean colour.
std::vector<Rgb> MedianCut(std::vector<Rgb> colours, size_t count) {
  std::vector<std::vector<Rgb>> boxes = {std::move(colours)};
  auto channel = [](const Rgb& c, int k) { return k == 0 ? c.r : k == 1 ? c.g : c.b; };
  while (boxes.size() < count) {
    size_t pick = 0;
    int pickRange = -1, pickChannel = 0;
    for (size_t i = 0; i < boxes.size(); ++i) {
      if (boxes[i].size() < 2) continue;
      for (int k = 0; k < 3; ++k) {
        int lo = 255, hi = 0;
        for (const Rgb& c : boxes[i]) lo = std::min<int>(lo, channel(c, k)), hi = std::max<int>(hi, channel(c, k));
        if (hi - lo > pickRange) pickRange = hi - lo, pick = i, pickChannel = k;
      }
    }
    if (pickRange <= 0) break;  // every box holds one colour
    std::vector<Rgb>& b = boxes[pick];
    std::sort(b.begin(), b.end(), [&](const Rgb& x, const Rgb& y) {
      return channel(x, pickChannel) < channel(y, pickChannel);
    });
    std::vector<Rgb> upper(b.begin() + b.size() / 2, b.end());
    b.resize(b.size() / 2);
    boxes.push_back(std::move(upper));
  }
  std::vector<Rgb> out;
  for (const auto& b : boxes) {
    long r = 0, g = 0, bl = 0;
    for (const Rgb& c : b) r += c.r, g += c.g, bl += c.b;
    const long n = long(b.size());
    out.push_back({uint8_t((r + n / 2) / n), uint8_t((g + n / 2) / n), uint8_t((bl + n / 2) / n)});
  }
  return out;
}

int Nearest(const std::vector<Rgb>& palette, size_t count, Rgb c) {
  int best = 0;
  long bestD = 1L << 30;
  for (size_t i = 0; i < count; ++i) {
    const long dr = palette[i].r - c.r, dg = palette[i].g - c.g, db = palette[i].b - c.b;
    const long d = 2 * dr * dr + 4 * dg * dg + db * db;
    if (d < bestD) bestD = d, best = int(i);
  }
  return best;
}

void Put16(std::vector<uint8_t>& b, uint32_t v) { b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8)); }
void Put32(std::vector<uint8_t>& b, uint32_t v) { Put16(b, v & 0xFFFF), Put16(b, v >> 16); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: make_preview OUT.bmp\n";
    return 2;
  }
  const RgbImage scene = Shrink(RenderNightStage(), kSceneWidth / kWidth);

  // The dancer, arms up and a knee raised, standing on the stage floor.
  IndexImage figure(kWidth, kHeight, dancer::kBackdrop);
  const float scale = 0.5f;
  dancer::Draw(dancer::PoseAt(4.55f), figure, {98.0f - 64.0f * scale, 114.0f - dancer::kFloorY * scale}, scale);

  // The palette: the dancer's colours and the lettering's exactly, the rest for the scene.
  const std::vector<Rgb>& dancerPalette = dancer::Palette();
  const Rgb letter = {255, 214, 92}, letterShadow = {40, 16, 36};
  const size_t sceneColours = 256 - (dancerPalette.size() - 1) - 2;
  std::vector<Rgb> pixels;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) pixels.push_back(scene.Get8(x, y));
  std::vector<Rgb> palette = MedianCut(pixels, sceneColours);
  const size_t sceneCount = palette.size();
  palette.resize(sceneColours, Rgb{0, 0, 0});
  const size_t dancerBase = palette.size();
  for (size_t i = 1; i < dancerPalette.size(); ++i) palette.push_back(dancerPalette[i]);
  const uint8_t letterIndex = uint8_t(palette.size());
  palette.push_back(letter);
  const uint8_t shadowIndex = uint8_t(palette.size());
  palette.push_back(letterShadow);

  IndexImage out(kWidth, kHeight, 0);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const uint8_t f = figure.at(x, y);
      out.at(x, y) = f != dancer::kBackdrop ? uint8_t(dancerBase + f - 1)
                                            : uint8_t(Nearest(palette, sceneCount, scene.Get8(x, y)));
    }

  // "quba", three pixels to a font pixel, with a shadow down and to the right.
  const std::array<const std::array<const char*, 9>*, 4> word = {&kGlyphQ, &kGlyphU, &kGlyphB, &kGlyphA};
  const int cell = 3, left = 30, top = 14;
  for (int pass = 0; pass < 2; ++pass) {
    const int shift = pass == 0 ? 1 : 0;
    for (size_t g = 0; g < word.size(); ++g)
      for (int row = 0; row < 9; ++row)
        for (int col = 0; col < 5; ++col) {
          if ((*word[g])[row][col] != '#') continue;
          const int x0 = left + int(g) * 6 * cell + col * cell + shift, y0 = top + row * cell + shift;
          for (int y = y0; y < y0 + cell; ++y)
            for (int x = x0; x < x0 + cell; ++x) out.at(x, y) = pass == 0 ? shadowIndex : letterIndex;
        }
  }

  std::vector<uint8_t> bmp;
  const uint32_t offBits = 14 + 40 + 256 * 4, imageSize = kWidth * kHeight;
  bmp.push_back('B'), bmp.push_back('M');
  Put32(bmp, offBits + imageSize);
  Put16(bmp, 0), Put16(bmp, 0);
  Put32(bmp, offBits);
  Put32(bmp, 40);
  Put32(bmp, kWidth), Put32(bmp, kHeight);  // positive height: bottom-up rows
  Put16(bmp, 1), Put16(bmp, 8);
  Put32(bmp, 0);  // BI_RGB
  Put32(bmp, imageSize);
  Put32(bmp, 2835), Put32(bmp, 2835);
  Put32(bmp, 256), Put32(bmp, 0);
  for (const Rgb& c : palette) bmp.push_back(c.b), bmp.push_back(c.g), bmp.push_back(c.r), bmp.push_back(0);
  for (int y = kHeight - 1; y >= 0; --y)  // 160 bytes a row: already a multiple of 4
    for (int x = 0; x < kWidth; ++x) bmp.push_back(out.at(x, y));

  std::ofstream f(argv[1], std::ios::binary);
  f.write(reinterpret_cast<const char*>(bmp.data()), std::streamsize(bmp.size()));
  if (!f) {
    std::cerr << "make_preview: cannot write " << argv[1] << "\n";
    return 1;
  }
  std::cout << argv[1] << ": " << bmp.size() << " bytes, " << kWidth << "x" << kHeight << ", 8-bit\n";
  return 0;
}
