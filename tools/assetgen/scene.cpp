/*
 * Paints a night-time stage into a float image, back to front: each painter works straight on the
 * pixels the earlier ones left, so the call order in RenderNightStage decides what hides what.
 * Light is added without clamping, so channels may pass 1 until Rgb conversion limits them. One
 * random sequence feeds first the stars and then the skyline, which makes both depend on the
 * number of draws made before them. A separate box filter reduces a finished picture by a whole
 * factor.
 */
#include "assetgen/scene.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace quba::assets {
namespace {

struct Col {
  float r, g, b;
};
Col Mix(Col a, Col b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}
Col C8(int r, int g, int b) { return {r / 255.0f, g / 255.0f, b / 255.0f}; }
// The edges may be given in descending order, which turns the ramp round: Smooth(55, 53, d) is 1
// for d up to 53 and 0 from 55 on. The edges must differ, since their difference is the divisor.
float Smooth(float e0, float e1, float x) {
  const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

// A fixed pseudo-random sequence, so the picture is the same on every run.
class Random {
 public:
  // The seed must not be 0: shifts and xors would then yield 0 for ever.
  explicit Random(uint32_t seed) : s_(seed) {}
  uint32_t Next() {
    s_ ^= s_ << 13, s_ ^= s_ >> 17, s_ ^= s_ << 5;
    return s_;
  }
  // Keeps the upper 24 bits, which a float holds exactly, so the result reaches 0 but stays below
  // 1.
  float Unit() { return float(Next() >> 8) / float(1 << 24); }
  float Range(float a, float b) { return a + (b - a) * Unit(); }

 private:
  uint32_t s_;
};

constexpr float kHorizon = 560.0f;  // where the skyline meets the stage
constexpr float kStageTop = 566.0f;

void Blend(float* p, Col c, float a) {
  p[0] += (c.r - p[0]) * a, p[1] += (c.g - p[1]) * a, p[2] += (c.b - p[2]) * a;
}
void Add(float* p, Col c, float a) { p[0] += c.r * a, p[1] += c.g * a, p[2] += c.b * a; }

void Sky(RgbImage& img) {
  const Col top = C8(5, 7, 26), mid = C8(30, 26, 84), low = C8(112, 56, 118), glow = C8(196, 98, 110);
  for (int y = 0; y < img.height; ++y) {
    const float v = float(y);
    Col c = v < 380 ? Mix(top, mid, Smooth(0, 380, v)) : Mix(mid, low, Smooth(380, 540, v));
    if (v > 500) c = Mix(c, glow, 0.5f * Smooth(500, kHorizon, v));
    for (int x = 0; x < img.width; ++x) {
      float* p = img.at(x, y);
      p[0] = c.r, p[1] = c.g, p[2] = c.b;
    }
  }
}

void Stars(RgbImage& img, Random& rnd) {
  for (int i = 0; i < 340; ++i) {
    const int x = int(rnd.Range(0, float(img.width)));
    // The product of two draws leans towards 0, the top of the image.
    const float yf = 460.0f * rnd.Unit() * rnd.Unit() + 4.0f * rnd.Unit();  // denser up high
    const int y = int(yf);
    const float b = rnd.Range(0.35f, 1.0f) * (1.0f - 0.7f * yf / 460.0f);
    const Col tint = i % 5 == 0 ? C8(255, 226, 190) : (i % 7 == 0 ? C8(190, 210, 255) : C8(255, 255, 255));
    Add(img.at(x, y), tint, b);
    if (b > 0.8f) {  // the brightest sparkle
      for (int d = 1; d <= 2; ++d) {
        const float a = b * (d == 1 ? 0.55f : 0.2f);
        if (x - d >= 0) Add(img.at(x - d, y), tint, a);
        if (x + d < img.width) Add(img.at(x + d, y), tint, a);
        if (y - d >= 0) Add(img.at(x, y - d), tint, a);
        // Needs no test against the bottom edge on a full-size scene: b above 0.8 requires yf
        // below about 132, so the sparkle ends by row 133.
        Add(img.at(x, y + d), tint, a);
      }
    }
  }
}

void Moon(RgbImage& img) {
  const float cx = 712, cy = 158, r = 54;
  struct Crater {
    float x, y, r;
  };
  const Crater craters[] = {{-18, -14, 11}, {14, 8, 15}, {-6, 22, 8}, {22, -20, 7}, {-26, 10, 6}};
  // The limits only save work: at the left and lower bounds the halo has already faded to a weight
  // of 0.01 or less.
  for (int y = 0; y < 420; ++y) {
    for (int x = 420; x < img.width; ++x) {
      float* p = img.at(x, y);
      const float dx = x + 0.5f - cx, dy = y + 0.5f - cy;
      const float d = std::sqrt(dx * dx + dy * dy);
      // Halo, then the disc with soft craters and a darker limb.
      Add(p, C8(150, 140, 200), 0.32f * std::exp(-std::max(0.0f, d - r) / 60.0f));
      const float disc = Smooth(r + 1.0f, r - 1.0f, d);
      if (disc <= 0) continue;
      Col c = Mix(C8(252, 247, 222), C8(214, 206, 180), 0.35f * Smooth(0.5f * r, r, d));
      for (const Crater& k : craters) {
        const float kd = std::hypot(dx - k.x, dy - k.y);
        c = Mix(c, C8(206, 198, 172), 0.6f * Smooth(k.r, k.r * 0.6f, kd));
      }
      Blend(p, c, disc);
    }
  }
}

// Two rows of buildings; the near row has lit windows.
void Skyline(RgbImage& img, Random& rnd) {
  // The far row goes first so that the near one covers it. Each building takes its draws in a
  // fixed order (width, height, spire, gap), so one more or one fewer draw changes every building
  // after it.
  for (int layer = 0; layer < 2; ++layer) {
    const Col wall = layer == 0 ? C8(40, 32, 78) : C8(17, 14, 38);
    float x = -20;
    while (x < img.width) {
      const float w = layer == 0 ? rnd.Range(34, 74) : rnd.Range(44, 96);
      const float h = layer == 0 ? rnd.Range(60, 170) : rnd.Range(30, 120);
      const float top = kHorizon - h;
      const bool spire = rnd.Unit() < 0.25f;
      const int x0 = std::max(0, int(x)), x1 = std::min(img.width, int(x + w));
      // A spire starts 26 rows above the roof. Walls run on to row 567, past the stage top at 566,
      // so that StageFloor paints over their feet and no sky shows between.
      for (int yy = std::max(0, int(top) - (spire ? 26 : 0)); yy < int(kHorizon) + 8; ++yy) {
        for (int xx = x0; xx < x1; ++xx) {
          const bool body = yy >= int(top);
          const bool mast = spire && std::fabs(xx + 0.5f - (x + w / 2)) < 1.5f;
          if (!body && !mast) continue;
          float* p = img.at(xx, yy);
          Blend(p, wall, 1.0f);
          if (layer == 1 && body) {
            // Window grid measured from the building's corner: cells of 10 by 13 pixels with a 5
            // by 6 pane in each, inset 6 pixels at the sides and 8 rows below the roof. Negative
            // offsets are rejected before the remainders are used.
            const int wx = int(xx - x) - 6, wy = yy - int(top) - 8;
            if (wx >= 0 && wy >= 0 && wx % 10 < 5 && wy % 13 < 6 && xx < x1 - 6) {
              // Whether a pane is lit comes from its column and row, not from rnd, so all its
              // pixels agree and the sequence does not advance. About 34 in 100 are lit.
              const uint32_t cell = uint32_t(wx / 10) * 73856093u ^ uint32_t(wy / 13) * 19349663u ^
                                    uint32_t(x) * 83492791u;
              if ((cell >> 3) % 100 < 34) Blend(p, ((cell >> 9) & 1) ? C8(255, 206, 120) : C8(250, 232, 170), 0.9f);
            }
          }
          if (mast && yy == int(top) - 25) Blend(p, C8(255, 70, 60), 1.0f);  // aircraft light
        }
      }
      // A negative gap lets far buildings overlap; near ones always stand at least 2 pixels apart.
      x += w + (layer == 0 ? rnd.Range(-8, 6) : rnd.Range(2, 14));
    }
  }
}

// Boards running towards the back, with seams, in a warm wood colour.
void StageFloor(RgbImage& img) {
  const float vx = 480, vy = 250;  // vanishing point of the boards
  for (int y = int(kStageTop); y < img.height; ++y) {
    const float depth = (y - kStageTop) / (img.height - kStageTop);  // 0 back .. 1 front
    const Col base = Mix(C8(58, 34, 34), C8(118, 70, 48), depth);
    for (int x = 0; x < img.width; ++x) {
      float* p = img.at(x, y);
      // Board index from where the line through the vanishing point meets the front edge.
      const float u = vx + (x + 0.5f - vx) * (img.height - vy) / (y + 0.5f - vy);
      const float board = u / 64.0f;
      // floor rather than a cast keeps f within 0 to 1 for boards left of zero as well, where n is
      // negative.
      const float f = board - std::floor(board);
      const int n = int(std::floor(board));
      // Scrambles the board number into one of five tones, from 0 to 0.06, so that neighbouring
      // boards differ but each keeps its tone along its length.
      const float grain = 0.06f * float((n * 2654435761u >> 13) % 5) / 4.0f;
      Col c = Mix(base, C8(30, 16, 18), grain);
      if (f < 0.05f) c = Mix(c, C8(22, 12, 14), 0.7f);
      p[0] = c.r, p[1] = c.g, p[2] = c.b;
    }
  }
  // The back edge of the stage catches a little light.
  for (int y = int(kStageTop) - 6; y < int(kStageTop); ++y)
    for (int x = 0; x < img.width; ++x) Blend(img.at(x, y), C8(150, 90, 70), 1.0f);
  for (int x = 0; x < img.width; ++x) Blend(img.at(x, int(kStageTop) - 6), C8(220, 150, 110), 1.0f);
}

// Cones of light from the top onto pools on the floor.
void Spotlights(RgbImage& img) {
  struct Spot {
    float sx, ex, ey;  // source x at the top, pool centre on the floor
    Col colour;
  };
  const Spot spots[] = {{250, 360, 664, C8(255, 232, 190)}, {720, 610, 664, C8(200, 220, 255)}};
  for (const Spot& s : spots) {
    for (int y = 40; y < img.height; ++y) {
      for (int x = 0; x < img.width; ++x) {
        float* p = img.at(x, y);
        // t runs from 0 at the source row to 1 at the pool's centre row, where the beam stops. For
        // the first spot at row 352, t is 0.5, the beam's centre is 305 and its half width is 80.
        const float t = (y - 40.0f) / (s.ey - 40.0f);
        const float cx = s.sx + (s.ex - s.sx) * std::min(t, 1.0f);
        const float half = 10.0f + 140.0f * std::min(t, 1.0f);
        const float dx = std::fabs(x + 0.5f - cx);
        if (t <= 1.0f) Add(p, s.colour, 0.09f * Smooth(half, half * 0.75f, dx) * (0.4f + 0.6f * t));
        // The pool on the floor.
        const float ex = (x + 0.5f - s.ex) / 170.0f, ey = (y + 0.5f - s.ey) / 46.0f;
        const float e = std::sqrt(ex * ex + ey * ey);
        if (y >= kStageTop) Add(p, s.colour, 0.36f * Smooth(1.0f, 0.55f, e));
      }
    }
  }
}

// Red velvet drapes on both sides and a scalloped valance with a gold fringe along the top.
void Curtains(RgbImage& img) {
  const Col velvet = C8(150, 18, 40), dark = C8(60, 4, 20), light = C8(206, 52, 70), gold = C8(226, 174, 70);
  for (int y = 0; y < img.height; ++y) {
    const float v = float(y) / img.height;
    // 118 pixels at the top, 102 halfway down and close to 94 at the bottom.
    const float width = 118 - 40 * v + 16 * v * v;  // drawn back a little towards the floor
    for (int side = 0; side < 2; ++side) {
      // i counts inwards from the outer edge, so both drapes mirror each other; the two extra
      // pixels leave room for the softened edge.
      for (int i = 0; i < int(width) + 2; ++i) {
        const int x = side == 0 ? i : img.width - 1 - i;
        const float edge = Smooth(width + 1.0f, width - 1.0f, float(i));
        if (edge <= 0) continue;
        // A fold repeats every 16 pixels at the top, widening to nearly 28 at the floor.
        const float fold = std::cos(float(i) / (8.0f + 6.0f * v) * 3.14159265f);
        Col c = fold > 0 ? Mix(velvet, light, 0.6f * fold) : Mix(velvet, dark, -0.8f * fold);
        c = Mix(c, dark, 0.45f * Smooth(width - 14.0f, width, float(i)));
        Blend(img.at(x, y), c, edge);
      }
    }
  }
  // The valance comes after the drapes because it hangs in front of them. Its lower edge is at 46
  // where swags meet and 68 in the middle of each.
  for (int x = 0; x < img.width; ++x) {
    const float phase = std::fmod(x + 0.5f, 80.0f) / 80.0f;  // one swag every 80 pixels
    const float bottom = 46 + 22 * std::sin(phase * 3.14159265f);
    for (int y = 0; y < int(bottom) + 6; ++y) {
      const float fold = std::cos((y + 0.5f) / 7.0f + phase * 2.0f);
      Col c = Mix(velvet, fold > 0 ? light : dark, 0.35f * std::fabs(fold));
      if (y >= bottom - 4) c = gold;  // fringe
      const float a = Smooth(bottom + 1.0f, bottom - 1.0f, float(y));
      if (a > 0) Blend(img.at(x, y), c, a);
    }
  }
}

void Vignette(RgbImage& img) {
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      const float dx = (x + 0.5f) / img.width - 0.5f, dy = (y + 0.5f) / img.height - 0.45f;
      // Full brightness within 0.2 of a centre slightly above the middle, then darker with
      // distance, losing nearly 35 percent in the bottom corners.
      const float k = 1.0f - 0.35f * Smooth(0.2f, 0.75f, std::sqrt(dx * dx + dy * dy));
      float* p = img.at(x, y);
      p[0] *= k, p[1] *= k, p[2] *= k;
    }
}

}  // namespace

RgbImage RenderNightStage() {
  RgbImage img(kSceneWidth, kSceneHeight);
  Random rnd(0x5eed1234u);
  Sky(img);
  Stars(img, rnd);
  Moon(img);
  Skyline(img, rnd);
  StageFloor(img);
  // Beams are added before the drapes go on, so the curtains hide them instead of being lit; the
  // vignette comes last to darken everything alike.
  Spotlights(img);
  Curtains(img);
  Vignette(img);
  return img;
}

// Averages each block of factor by factor pixels, relying on the new image starting at zero.
// Columns and rows that don't fill a block are dropped: width 5 with factor 2 gives 2. The factor
// must be at least 1.
RgbImage Shrink(const RgbImage& src, int factor) {
  RgbImage out(src.width / factor, src.height / factor);
  const float n = float(factor * factor);
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) {
      float* d = out.at(x, y);
      for (int j = 0; j < factor; ++j)
        for (int i = 0; i < factor; ++i) {
          const float* s = src.at(x * factor + i, y * factor + j);
          d[0] += s[0] / n, d[1] += s[1] / n, d[2] += s[2] / n;
        }
    }
  return out;
}

}  // namespace quba::assets
