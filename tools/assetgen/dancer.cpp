#include "assetgen/dancer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quba::assets::dancer {
namespace {

constexpr float kCentreX = kFrameWidth / 2.0f;
constexpr float kRestHipY = 84.0f;   // pelvis height with straight-ish legs
constexpr float kThigh = 32.0f, kShin = 32.0f;
constexpr float kUpperArm = 20.0f, kForearm = 18.0f;
constexpr float kTorso = 40.0f;
constexpr float kBaseFootX = 12.0f;

// ---- keyframe tracks -------------------------------------------------------------------

struct Key {
  float t, v;
};

// Cyclic Hermite spline through the keys with finite-difference tangents: smooth motion
// that passes through every keyed value and repeats every kCounts counts.
float Track(const std::vector<Key>& keys, float t) {
  const int n = int(keys.size());
  const float period = float(kCounts);
  t = std::fmod(std::fmod(t, period) + period, period);
  int i = n - 1;
  for (int k = 0; k < n; ++k) {
    if (keys[k].t > t) {
      i = k - 1;
      break;
    }
  }
  // Times of the four neighbours, unwrapped around the segment [i, i+1].
  auto at = [&](int k, float& time) {
    int wrap = 0;
    while (k < 0) k += n, --wrap;
    while (k >= n) k -= n, ++wrap;
    time = keys[k].t + wrap * period;
    return keys[k].v;
  };
  float t0, t1, t2, t3;
  const float p0 = at(i - 1, t0), p1 = at(i, t1), p2 = at(i + 1, t2), p3 = at(i + 2, t3);
  if (t < t1) t += period;  // i == -1 wrapped to the last key
  const float h = t2 - t1;
  const float u = (t - t1) / h;
  const float m1 = (p2 - p0) / (t2 - t0) * h;
  const float m2 = (p3 - p1) / (t3 - t1) * h;
  const float u2 = u * u, u3 = u2 * u;
  return (2 * u3 - 3 * u2 + 1) * p1 + (u3 - 2 * u2 + u) * m1 + (-2 * u3 + 3 * u2) * p2 +
         (u3 - u2) * m2;
}

// The choreography, eight counts:
//   1-4  step-touch to the right and to the left, the arm on the stepping side pointing
//        up and out, the other folded across the chest;
//   5-6  knee lifts, right then left, arms flung up in a V between goal-post bends;
//   7-8  a jump with a full turn in the air, arms tucked in, landing on both feet with the
//        arms flung out, then a stamp of the right foot.
// Every count ends with a landing, and the body bobs down on each landing.
const std::vector<Key> kHipX = {{0, 0},    {1, 7},   {2, 0},   {3, -7},  {4, 0},
                                {4.5, -3}, {5, 0},   {5.5, 3}, {6, 0},   {7, -4}};
const std::vector<Key> kHeadTilt = {{0, 0},  {1, -8}, {2, 0},  {3, 8},  {4, 0},
                                    {4.5, 6}, {5, 0}, {5.5, -6}, {6, 0}, {6.5, 7},
                                    {7, 0},  {7.5, -7}};
// Arms as (raise, bend) tracks; [0] is the screen-left arm.
const std::vector<Key> kRaise[2] = {
    {{0, 30}, {1, 40}, {2, 25}, {3, 125}, {4, 60}, {4.5, 150}, {5, 70}, {5.5, 150},
     {6, 60}, {6.5, 15}, {7, 115}, {7.5, 70}},
    {{0, 25}, {1, 125}, {2, 40}, {3, 30}, {4, 60}, {4.5, 150}, {5, 70}, {5.5, 150},
     {6, 60}, {6.5, 15}, {7, 115}, {7.5, 70}}};
const std::vector<Key> kBend[2] = {
    {{0, 105}, {1, 80}, {2, 60}, {3, 10}, {4, -70}, {4.5, 0}, {5, -80}, {5.5, 0},
     {6, -60}, {6.5, 130}, {7, 0}, {7.5, 60}},
    {{0, 60}, {1, 10}, {2, 80}, {3, 105}, {4, -70}, {4.5, 0}, {5, -80}, {5.5, 0},
     {6, -60}, {6.5, 130}, {7, 0}, {7.5, 40}}};

// A foot leaves the floor a little after a count begins and lands exactly on the next.
struct Step {
  int count;
  int foot;
  float toX;    // from the centre line
  float height; // peak of the lift
};
const std::vector<Step> kSteps = {
    {0, 1, 27, 7},  {1, 1, kBaseFootX, 7}, {2, 0, -27, 7}, {3, 0, -kBaseFootX, 7},
    {4, 1, kBaseFootX, 24}, {5, 0, -kBaseFootX, 24},
    {7, 1, kBaseFootX, 6}};
constexpr float kLiftStart = 0.15f;  // fraction of the count spent standing before a lift

// The jump of count 7: both feet leave the floor and the body turns once round in the air.
constexpr float kJumpStart = 6.2f, kJumpEnd = 7.0f, kJumpHeight = 12.0f;
constexpr float kTurnStart = 6.15f;

float JumpAt(float t) {
  if (t <= kJumpStart || t >= kJumpEnd) return 0;
  return kJumpHeight * std::sin(3.14159265f * (t - kJumpStart) / (kJumpEnd - kJumpStart));
}
float YawAt(float t) {
  if (t <= kTurnStart || t >= kJumpEnd) return 0;
  const float u = (t - kTurnStart) / (kJumpEnd - kTurnStart);
  return 360.0f * u * u * (3 - 2 * u);
}

FootState FootAt(int foot, float t) {
  if (const float jump = JumpAt(t); jump > 0) return {foot == 0 ? -kBaseFootX : kBaseFootX, jump};
  float x = foot == 0 ? -kBaseFootX : kBaseFootX;
  for (const Step& s : kSteps) {
    if (s.foot != foot) continue;
    const float start = s.count + kLiftStart, end = float(s.count + 1);
    if (t >= end) {
      x = s.toX;
      continue;
    }
    if (t > start) {
      const float u = (t - start) / (end - start);
      const float ease = u * u * (3 - 2 * u);
      return {x + (s.toX - x) * ease, s.height * std::sin(3.14159265f * u)};
    }
    return {x, 0};
  }
  return {x, 0};
}

// ---- shapes ------------------------------------------------------------------------------

enum class Kind { Capsule, Ellipse, Polygon };

struct Prim {
  Kind kind = Kind::Capsule;
  Vec2 a, b;          // capsule ends; ellipse centre in a
  float ra = 0, rb = 0;  // capsule radii at a and b; ellipse radii
  float angle = 0;    // ellipse rotation, degrees
  std::vector<Vec2> poly;  // convex polygon
  bool clipped = false;    // keep only where dot(p, clipN) <= clipK
  Vec2 clipN;
  float clipK = 0;
  uint8_t fill = kOutline, shade = kOutline;
};

const Vec2 kLight = {-0.5f, -0.866f};  // light from the upper left

// Signed distance (frame units, negative inside) and whether the point lies on the side
// turned away from the light.
float Distance(const Prim& pr, Vec2 p, bool& shaded) {
  float d = 0;
  switch (pr.kind) {
    case Kind::Capsule: {
      const Vec2 ba = pr.b - pr.a;
      const float len2 = std::max(1e-6f, Dot(ba, ba));
      const float h = std::clamp(Dot(p - pr.a, ba) / len2, 0.0f, 1.0f);
      const Vec2 c = pr.a + ba * h;
      const float r = pr.ra + (pr.rb - pr.ra) * h;
      const Vec2 o = p - c;
      d = Length(o) - r;
      shaded = Dot(o, kLight) < -0.3f * r;
      break;
    }
    case Kind::Ellipse: {
      const Vec2 q = Rotate(p - pr.a, -pr.angle);
      const Vec2 n = {q.x / pr.ra, q.y / pr.rb};
      const float k = Length(n);
      d = (k - 1.0f) * std::min(pr.ra, pr.rb);
      shaded = Dot(Rotate(n, pr.angle), kLight) < -0.45f;
      break;
    }
    case Kind::Polygon: {
      d = -std::numeric_limits<float>::max();
      Vec2 centre;
      const size_t n = pr.poly.size();
      for (size_t i = 0; i < n; ++i) {
        const Vec2 v0 = pr.poly[i], v1 = pr.poly[(i + 1) % n];
        const Vec2 e = v1 - v0;
        const float len = std::max(1e-6f, Length(e));
        const Vec2 outward = {e.y / len, -e.x / len};  // for clockwise-on-screen order
        d = std::max(d, Dot(p - v0, outward));
        centre = centre + v0;
      }
      centre = centre * (1.0f / float(n));
      // A rim of shadow along the edges turned away from the light.
      shaded = d > -4.5f && Dot(p - centre, kLight) < 0.0f;
      break;
    }
  }
  if (pr.clipped) d = std::max(d, Dot(p, pr.clipN) - pr.clipK);
  return d;
}

// Parts drawn together: one outline around the union, fills by the nearest part.
struct Group {
  std::vector<Prim> prims;
  bool outlined = true;
};

void DrawGroup(const Group& g, IndexImage& out, Vec2 origin, float scale) {
  if (g.prims.empty()) return;
  float minX = 1e9f, minY = 1e9f, maxX = -1e9f, maxY = -1e9f;
  auto grow = [&](Vec2 c, float r) {
    minX = std::min(minX, c.x - r), maxX = std::max(maxX, c.x + r);
    minY = std::min(minY, c.y - r), maxY = std::max(maxY, c.y + r);
  };
  for (const Prim& pr : g.prims) {
    if (pr.kind == Kind::Polygon)
      for (Vec2 v : pr.poly) grow(v, 0);
    else if (pr.kind == Kind::Capsule)
      grow(pr.a, pr.ra), grow(pr.b, pr.rb);
    else
      grow(pr.a, std::max(pr.ra, pr.rb));
  }
  const float outline = 1.15f / scale;
  const float margin = outline + 1.0f;
  const int x0 = std::max(0, int(std::floor(origin.x + (minX - margin) * scale)));
  const int x1 = std::min(out.width - 1, int(std::ceil(origin.x + (maxX + margin) * scale)));
  const int y0 = std::max(0, int(std::floor(origin.y + (minY - margin) * scale)));
  const int y1 = std::min(out.height - 1, int(std::ceil(origin.y + (maxY + margin) * scale)));
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      const Vec2 p = {(x + 0.5f - origin.x) / scale, (y + 0.5f - origin.y) / scale};
      float best = std::numeric_limits<float>::max();
      uint8_t colour = 0;
      for (const Prim& pr : g.prims) {
        bool shaded = false;
        const float d = Distance(pr, p, shaded);
        if (d < best) best = d, colour = shaded ? pr.shade : pr.fill;
      }
      if (best <= 0)
        out.at(x, y) = colour;
      else if (g.outlined && best <= outline)
        out.at(x, y) = kOutline;
    }
  }
}

Prim Capsule(Vec2 a, Vec2 b, float ra, float rb, uint8_t fill, uint8_t shade) {
  Prim p;
  p.kind = Kind::Capsule, p.a = a, p.b = b, p.ra = ra, p.rb = rb, p.fill = fill, p.shade = shade;
  return p;
}
Prim Ellipse(Vec2 c, float rx, float ry, float angle, uint8_t fill, uint8_t shade) {
  Prim p;
  p.kind = Kind::Ellipse, p.a = c, p.ra = rx, p.rb = ry, p.angle = angle, p.fill = fill,
  p.shade = shade;
  return p;
}
// Keep the part of `p` on the side of the line through `at` that `keep` points away from.
Prim Clip(Prim p, Vec2 at, Vec2 keepTowards) {
  p.clipped = true;
  p.clipN = keepTowards * -1.0f;
  p.clipK = Dot(at, p.clipN);
  return p;
}

// Knee of a two-bone leg from hip to ankle. Most of a real knee bend points at the
// viewer and only shortens the leg on screen; `lateral` of it shows sideways.
Vec2 Knee(Vec2 hip, Vec2 ankle, float outwards, float lateral) {
  const Vec2 d = ankle - hip;
  const float len = std::max(1e-3f, Length(d));
  const Vec2 mid = hip + d * 0.5f;
  const float half = std::min(len * 0.5f, (kThigh + kShin) * 0.5f);
  const float bend = std::sqrt(std::max(0.0f, kThigh * kThigh - half * half));
  Vec2 perp = {-d.y / len, d.x / len};
  if (perp.x * outwards < 0) perp = perp * -1.0f;
  return mid + perp * (bend * lateral);
}

}  // namespace

const std::vector<Rgb>& Palette() {
  static const std::vector<Rgb> palette = {
      {255, 0, 255},    // backdrop
      {34, 24, 42},     // outline
      {246, 196, 156},  // skin
      {212, 150, 114},  // skin shade
      {104, 58, 32},    // hair
      {70, 38, 22},     // hair shade
      {236, 60, 74},    // shirt
      {176, 34, 60},    // shirt shade
      {52, 80, 164},    // trousers
      {34, 52, 116},    // trousers shade
      {244, 244, 238},  // shoe
      {186, 188, 204},  // shoe shade
      {170, 50, 62},    // mouth
  };
  return palette;
}

float CountOfFrame(int frame) { return float(frame - 1) / float(kFramesPerCount); }

Pose PoseAt(float t) {
  Pose p;
  const float bob = 3.5f * (0.5f + 0.5f * std::cos(2 * 3.14159265f * t));
  p.hip = {kCentreX + Track(kHipX, t), kRestHipY + bob - JumpAt(t)};
  p.yaw = YawAt(t);
  p.lean = -0.6f * Track(kHipX, t);
  p.headTilt = Track(kHeadTilt, t);
  for (int i = 0; i < 2; ++i) {
    p.armRaise[i] = Track(kRaise[i], t);
    p.armBend[i] = Track(kBend[i], t);
    p.foot[i] = FootAt(i, t);
  }
  return p;
}

void Draw(const Pose& pose, IndexImage& out, Vec2 origin, float scale) {
  // The body turns about the upright axis through the pelvis: a point `x` to the side and
  // `z` towards the viewer shows at x*cos + z*sin and lies at depth z*cos - x*sin.
  const float yawRad = pose.yaw * 3.14159265f / 180.0f;
  const float cy = std::cos(yawRad), sy = std::sin(yawRad);
  const float widthScale = std::max(std::fabs(cy), 0.72f);  // the torso has some depth

  const Vec2 up = Rotate({0, -1}, pose.lean);
  const Vec2 side = Rotate({1, 0}, pose.lean);
  const Vec2 hip = pose.hip;
  const Vec2 neck = hip + up * kTorso;
  const Vec2 pelvisSide = Rotate({1, 0}, pose.lean * 0.3f);

  // Legs and pelvis.
  Group legs;
  Vec2 hipJoint[2], ankle[2], knee[2];
  float sole[2];
  for (int i = 0; i < 2; ++i) {
    const float s = i == 0 ? -1.0f : 1.0f;
    hipJoint[i] = hip + pelvisSide * (6.5f * s * widthScale) + Vec2{0, 3};
    sole[i] = kFloorY - pose.foot[i].lift;
    ankle[i] = {hip.x + (kCentreX + pose.foot[i].x - hip.x) * cy, sole[i] - 5.5f};
    const float lateral = 0.3f + 0.45f * std::min(1.0f, pose.foot[i].lift / 20.0f);
    const Vec2 bent = Knee(hipJoint[i], ankle[i], s, 1.0f) - (hipJoint[i] + ankle[i]) * 0.5f;
    // Sideways part of the bend, and the forward part that shows once the body turns.
    knee[i] = (hipJoint[i] + ankle[i]) * 0.5f + bent * (lateral * cy) +
              Vec2{Length(bent) * std::sqrt(1 - lateral * lateral) * sy, 0};
  }
  legs.prims.push_back(Capsule(hipJoint[0], hipJoint[1], 8, 8, kTrousers, kTrousersShade));
  for (int i = 0; i < 2; ++i) {
    legs.prims.push_back(Capsule(hipJoint[i], knee[i], 7.5f, 6.0f, kTrousers, kTrousersShade));
    legs.prims.push_back(Capsule(knee[i], ankle[i] + Vec2{0, 1.5f}, 6.0f, 5.5f, kTrousers,
                                 kTrousersShade));
  }
  DrawGroup(legs, out, origin, scale);

  for (int i = 0; i < 2; ++i) {
    const float s = i == 0 ? -1.0f : 1.0f;
    // Toes point a little outwards and towards the viewer.
    const float toe = 2.5f * s * cy + 3.0f * sy;
    const float length = 8.5f * std::fabs(cy) + 10.5f * std::fabs(sy);
    Group shoe;
    Prim body = Ellipse({ankle[i].x + toe, sole[i] - 3.0f}, length, 4.2f, 0, kShoe, kShoeShade);
    shoe.prims.push_back(Clip(body, {0, sole[i]}, {0, -1}));
    shoe.prims.push_back(Ellipse({ankle[i].x + toe * 0.4f, sole[i] - 5.5f}, 5.5f, 3.0f, 0, kShoe,
                                 kShoeShade));
    DrawGroup(shoe, out, origin, scale);
  }

  // Arms: worked out first, since an arm turned away from the viewer goes behind the shirt.
  Group arms[2];
  float handY[2], depth[2];
  for (int i = 0; i < 2; ++i) {
    const float s = i == 0 ? -1.0f : 1.0f;
    const Vec2 shoulder = neck + side * (11.5f * s * cy) - up * 4.0f;
    // A forearm folded in lies in front of the chest.
    const float forward = 7.0f * std::clamp(pose.armBend[i] / 90.0f, 0.0f, 1.0f);
    depth[i] = -11.5f * s * sy + forward * cy;
    const float a = pose.armRaise[i] * 3.14159265f / 180.0f;
    const float f = a - pose.armBend[i] * 3.14159265f / 180.0f;
    const Vec2 du = Rotate({s * std::sin(a) * cy, std::cos(a)}, pose.lean);
    const Vec2 df = Rotate({s * std::sin(f) * cy, std::cos(f)}, pose.lean);
    const Vec2 elbow = shoulder + du * kUpperArm;
    const Vec2 wrist = elbow + df * kForearm;
    handY[i] = wrist.y;
    Group& g = arms[i];
    g.prims.push_back(Capsule(shoulder, shoulder + du * 9.0f, 5.8f, 5.4f, kShirt, kShirtShade));
    g.prims.push_back(Capsule(shoulder, elbow, 4.0f, 3.6f, kSkin, kSkinShade));
    g.prims.push_back(Capsule(elbow, wrist, 3.6f, 3.0f, kSkin, kSkinShade));
    g.prims.push_back(Ellipse(wrist + df * 2.5f, 3.8f, 4.2f, 0, kSkin, kSkinShade));
  }
  const bool behind[2] = {depth[0] < -3.0f, depth[1] < -3.0f};
  for (int i = 0; i < 2; ++i)
    if (behind[i]) DrawGroup(arms[i], out, origin, scale);

  // Shirt.
  auto torsoPoint = [&](float x, float h) { return hip + side * (x * widthScale) + up * h; };
  Group torso;
  Prim shirt;
  shirt.kind = Kind::Polygon;
  shirt.poly = {torsoPoint(-10, -5), torsoPoint(-11.5f, 20), torsoPoint(-13.5f, 34),
                torsoPoint(-12, 39), torsoPoint(12, 39), torsoPoint(13.5f, 34),
                torsoPoint(11.5f, 20), torsoPoint(10, -5)};
  shirt.fill = kShirt, shirt.shade = kShirtShade;
  torso.prims.push_back(shirt);
  DrawGroup(torso, out, origin, scale);

  // The arms in front, the one whose hand is higher drawn last.
  const int first = handY[0] > handY[1] ? 0 : 1;
  for (int i : {first, 1 - first})
    if (!behind[i]) DrawGroup(arms[i], out, origin, scale);

  // Neck, hair behind the head, head, hair on top, face.
  const Vec2 headUp = Rotate(up, pose.headTilt);
  const Vec2 headSide = Rotate(side, pose.headTilt);
  const float headAngle = pose.lean + pose.headTilt;
  const Vec2 head = neck + up * 2.0f + headUp * 12.5f;
  Group neckGroup;
  neckGroup.prims.push_back(Capsule(neck - up * 3.0f, neck + up * 6.0f, 4.2f, 4.2f, kSkin, kSkinShade));
  DrawGroup(neckGroup, out, origin, scale);

  const bool facing = cy > 0.3f;   // the face is towards the viewer
  const bool away = cy < -0.3f;    // the back of the head is
  Group backHair;
  backHair.prims.push_back(
      Clip(Ellipse(head + headUp * 1.0f, 12.2f, 12.8f, headAngle, kHair, kHairShade), head - headUp * 2.0f,
           headUp));
  DrawGroup(backHair, out, origin, scale);

  Group face;
  face.prims.push_back(Ellipse(head, 10.0f, 11.5f, headAngle, kSkin, kSkinShade));
  for (float s : {-1.0f, 1.0f})
    if (-10.2f * s * sy > -3.0f)  // an ear on the far side is hidden by the head
      face.prims.push_back(Ellipse(head + headSide * (10.2f * s * cy) + headUp * 0.5f, 2.4f, 3.0f, headAngle,
                                   kSkin, kSkinShade));
  DrawGroup(face, out, origin, scale);

  Group cap;
  if (away) {
    cap.prims.push_back(Ellipse(head + headUp * 0.5f, 10.6f, 12.0f, headAngle, kHair, kHairShade));
  } else {
    cap.prims.push_back(Clip(Ellipse(head + headUp * 1.2f, 11.0f, 12.0f, headAngle, kHair, kHairShade),
                             head + headUp * 4.0f - headSide * 2.0f, headUp));
    if (!facing)  // seen from the side: the hair covers the back half of the head
      cap.prims.push_back(Clip(Ellipse(head + headUp * 1.0f, 10.8f, 12.2f, headAngle, kHair, kHairShade),
                               head - headSide * (sy > 0 ? 2.0f : -2.0f), headSide * (sy > 0 ? -1.0f : 1.0f)));
  }
  cap.prims.push_back(Ellipse(head + headUp * 11.5f + headSide * (3.0f * cy), 6.0f, 4.0f, headAngle - 20 * cy,
                              kHair, kHairShade));
  DrawGroup(cap, out, origin, scale);

  // Eyes and mouth sit on the front of the head, 9 to 10 units towards the viewer.
  Group features;
  features.outlined = false;
  for (float s : {-1.0f, 1.0f})
    if (9.0f * cy - 3.8f * s * sy > 3.0f)
      features.prims.push_back(Ellipse(head + headSide * (3.8f * s * cy + 9.0f * sy) + headUp * 0.5f, 1.1f,
                                       1.7f, headAngle, kOutline, kOutline));
  if (10.0f * cy > 3.0f) {
    const Vec2 mouth = head + headSide * (8.0f * sy) - headUp * 4.5f;
    features.prims.push_back(Clip(Ellipse(mouth, 3.2f * std::max(0.5f, cy), 1.8f, headAngle, kMouth, kMouth),
                                  mouth, headUp * -1.0f));
  }
  DrawGroup(features, out, origin, scale);
}

IndexImage RenderFrame(int frame) {
  IndexImage img(kFrameWidth, kFrameHeight, kBackdrop);
  if (frame >= 1) Draw(PoseAt(CountOfFrame(frame)), img, {0, 0}, 1.0f);
  return img;
}

std::vector<Landing> Landings() {
  auto lift = [](int frame, int foot) {
    const int f = (frame - 1 + kCycleFrames) % kCycleFrames + 1;  // frames repeat 1..kCycleFrames
    return PoseAt(CountOfFrame(f)).foot[foot].lift;
  };
  std::vector<Landing> out;
  for (int f = 1; f <= kCycleFrames; ++f) {
    int feet = 0;
    float peak = 0;
    for (int foot = 0; foot < 2; ++foot) {
      if (lift(f, foot) != 0 || lift(f - 1, foot) == 0) continue;
      feet |= 1 << foot;
      for (int back = 1; back <= kFramesPerCount; ++back) peak = std::max(peak, lift(f - back, foot));
    }
    if (feet == 0) continue;
    // Landing on both feet, or after a knee lift, is a heavier stamp.
    out.push_back({f, feet == 3 ? 2 : feet == 2 ? 1 : 0, feet == 3 || peak > 15});
  }
  return out;
}

}  // namespace quba::assets::dancer
