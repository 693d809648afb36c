// Pixel buffers and small geometry shared by the asset generators.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace quba::assets {

struct Vec2 {
  float x = 0, y = 0;
};
inline Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
inline Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
inline Vec2 operator*(Vec2 a, float s) { return {a.x * s, a.y * s}; }
inline float Dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }
inline float Length(Vec2 a) { return std::sqrt(Dot(a, a)); }
// Unit vector at `degrees` from straight down, turning towards +x.
inline Vec2 DirFromDown(float degrees) {
  const float r = degrees * 3.14159265f / 180.0f;
  return {std::sin(r), std::cos(r)};
}
inline Vec2 Rotate(Vec2 v, float degrees) {
  const float r = degrees * 3.14159265f / 180.0f;
  const float c = std::cos(r), s = std::sin(r);
  return {v.x * c - v.y * s, v.x * s + v.y * c};
}

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(Rgb, Rgb) = default;
};

// 8-bit palette indices, top-down rows.
struct IndexImage {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
  IndexImage() = default;
  IndexImage(int w, int h, uint8_t fill) : width(w), height(h), pixels(size_t(w) * h, fill) {}
  uint8_t& at(int x, int y) { return pixels[size_t(y) * width + x]; }
  uint8_t at(int x, int y) const { return pixels[size_t(y) * width + x]; }
};

// Linear-ish float RGB in 0..1, top-down rows, three floats a pixel.
struct RgbImage {
  int width = 0, height = 0;
  std::vector<float> px;
  RgbImage() = default;
  RgbImage(int w, int h) : width(w), height(h), px(size_t(w) * h * 3, 0.0f) {}
  float* at(int x, int y) { return &px[(size_t(y) * width + x) * 3]; }
  const float* at(int x, int y) const { return &px[(size_t(y) * width + x) * 3]; }
  Rgb Get8(int x, int y) const {
    const float* p = at(x, y);
    auto q = [](float v) { return uint8_t(std::lround(std::fmin(1.0f, std::fmax(0.0f, v)) * 255.0f)); };
    return {q(p[0]), q(p[1]), q(p[2])};
  }
};

}  // namespace quba::assets
