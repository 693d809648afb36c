// Text for what the Wayland driver draws itself (the password prompt): one face found by
// fontconfig, rendered by FreeType with grey-level anti-aliasing onto 0x00RRGGBB pixels.
#pragma once

#include <memory>
#include <string>

#include "framework/wayland/client.h"

namespace quba::wayland {

class Font {
 public:
  // The face fontconfig matches for `pattern` (e.g. "sans-serif") at `pixels` high; nullptr
  // with the reason when none loads.
  static std::unique_ptr<Font> Load(const std::string& pattern, int pixels, std::string* why);
  ~Font();
  int Ascent() const { return ascent_; }
  int LineHeight() const { return lineHeight_; }
  // The advance of the UTF-8 text, in pixels.
  int Measure(const std::string& text) const;
  // Draws the UTF-8 text with its baseline at (x, y) in the picture of `width` × `height`
  // pixels whose rows are `stride` pixels apart, clipped to `clip`.
  void Draw(gfx::Pixel* pixels, int stride, const Rect& clip, int x, int y, const std::string& text,
            gfx::Pixel colour) const;

 private:
  Font() = default;
  void* library_ = nullptr;  // FT_Library
  void* face_ = nullptr;     // FT_Face
  int ascent_ = 0, lineHeight_ = 0;
};

// The code points of UTF-8 text; a malformed byte stands for itself.
std::u32string DecodeUtf8(const std::string& text);

}  // namespace quba::wayland
