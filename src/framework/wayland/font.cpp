/*
 * Turns UTF-8 text into anti-aliased glyphs in a pixel buffer. Load asks fontconfig for a font
 * file, opens it with FreeType and hands out a Font that owns the library and the face. Measure
 * and Draw decode the text and load one glyph at a time into the face's single glyph slot, so both
 * alter the face although they are const.
 */
#include "framework/wayland/font.h"

#include <algorithm>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

namespace quba::wayland {

std::u32string DecodeUtf8(const std::string& text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    int extra = c >= 0xF0 && c < 0xF8 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (c >= 0x80 && c < 0xC0) extra = 0;
    // The lead byte keeps only its payload bits and each continuation byte adds six more: C3 A9
    // starts as 3 and becomes (3 << 6) | 0x29 = 0xE9.
    char32_t cp = extra == 3 ? c & 0x07 : extra == 2 ? c & 0x0F : extra == 1 ? c & 0x1F : c;
    bool good = extra == 0 || i + std::size_t(extra) < text.size();
    for (int k = 1; good && k <= extra; ++k) {
      const auto n = static_cast<unsigned char>(text[i + std::size_t(k)]);
      if ((n & 0xC0) != 0x80)
        good = false;
      else
        cp = (cp << 6) | (n & 0x3F);
    }
    // ASCII and malformed bytes both go out unchanged and advance by one, so after a broken
    // sequence decoding resumes at the next byte.
    if (!good || extra == 0) {
      out.push_back(c);
      ++i;
    } else {
      out.push_back(cp);
      i += std::size_t(extra) + 1;
    }
  }
  return out;
}

std::unique_ptr<Font> Font::Load(const std::string& pattern, int pixels, std::string* why) {
  std::string file;
  if (FcInit()) {
    FcPattern* p = FcNameParse(reinterpret_cast<const FcChar8*>(pattern.c_str()));
    if (p) {
      FcConfigSubstitute(nullptr, p, FcMatchPattern);
      FcDefaultSubstitute(p);
      FcResult result = FcResultNoMatch;
      FcPattern* match = FcFontMatch(nullptr, p, &result);
      FcChar8* path = nullptr;
      // The path belongs to match, so it is copied before the pattern is destroyed.
      if (match && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path)
        file = reinterpret_cast<const char*>(path);
      if (match) FcPatternDestroy(match);
      FcPatternDestroy(p);
    }
  }
  if (file.empty()) {
    if (why) *why = "fontconfig finds no font for " + pattern;
    return nullptr;
  }
  std::unique_ptr<Font> f(new Font);
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib) != 0) {
    if (why) *why = "FreeType does not start";
    return nullptr;
  }
  f->library_ = lib;
  FT_Face face = nullptr;
  // If only the size fails, the open face is not stored in f; FT_Done_FreeType in the destructor
  // frees it with the library.
  if (FT_New_Face(lib, file.c_str(), 0, &face) != 0 ||
      FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixels)) != 0) {
    if (why) *why = "FreeType cannot load " + file;
    return nullptr;
  }
  f->face_ = face;
  // FreeType's metrics are in 1/64 pixel: 832 >> 6 is 13.
  f->ascent_ = int(face->size->metrics.ascender >> 6);
  f->lineHeight_ = int(face->size->metrics.height >> 6);
  return f;
}

Font::~Font() {
  // The face goes first, because closing the library also destroys its faces.
  if (face_) FT_Done_Face(static_cast<FT_Face>(face_));
  if (library_) FT_Done_FreeType(static_cast<FT_Library>(library_));
}

int Font::Measure(const std::string& text) const {
  auto* face = static_cast<FT_Face>(face_);
  int w = 0;
  for (char32_t cp : DecodeUtf8(text))
    if (FT_Load_Char(face, cp, FT_LOAD_DEFAULT) == 0) w += int(face->glyph->advance.x >> 6);
  return w;
}

void Font::Draw(gfx::Pixel* pixels, int stride, const Rect& clip, int x, int y,
                const std::string& text, gfx::Pixel colour) const {
  auto* face = static_cast<FT_Face>(face_);
  for (char32_t cp : DecodeUtf8(text)) {
    if (FT_Load_Char(face, cp, FT_LOAD_RENDER) != 0) continue;
    const FT_GlyphSlot g = face->glyph;
    const FT_Bitmap& bm = g->bitmap;
    const int left = x + g->bitmap_left, top = y - g->bitmap_top;
    for (int row = 0; row < int(bm.rows); ++row) {
      const int py = top + row;
      // Only clip bounds the writes, so it must lie inside the picture.
      if (py < clip.y || py >= clip.bottom()) continue;
      const unsigned char* src = bm.buffer + row * bm.pitch;
      gfx::Pixel* dst = pixels + std::ptrdiff_t(py) * stride;
      for (int col = 0; col < int(bm.width); ++col) {
        const int px = left + col;
        if (px < clip.x || px >= clip.right()) continue;
        const unsigned a = src[col];
        if (!a) continue;
        const gfx::Pixel under = dst[px];
        auto mix = [&](int shift) {
          const unsigned f = (colour >> shift) & 0xFF, b = (under >> shift) & 0xFF;
          // Coverage a weighs text against background, rounded: black at a = 128 over 0xC0 gives
          // (192 * 127 + 127) / 255 = 96.
          return gfx::Pixel((f * a + b * (255 - a) + 127) / 255) << shift;
        };
        dst[px] = mix(16) | mix(8) | mix(0);
      }
    }
    x += int(g->advance.x >> 6);
  }
}

}  // namespace quba::wayland
