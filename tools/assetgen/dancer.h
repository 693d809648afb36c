// The dancer of the clip: a cartoon figure on a plain backdrop, posed by keyframed joint
// tracks over an eight-count dance cycle and drawn with hard edges from a few palette
// colours, so that the backdrop colour marks exactly the pixels that are not the figure.
#pragma once

#include <cstdint>
#include <vector>

#include "assetgen/raster.h"

namespace quba::assets::dancer {

inline constexpr int kFrameWidth = 128;
inline constexpr int kFrameHeight = 160;
inline constexpr int kFramesPerSecond = 15;
inline constexpr int kCounts = 8;          // counts of the dance cycle
inline constexpr int kFramesPerCount = 7;  // 15 fps: about 129 counts a minute
inline constexpr int kCycleFrames = kCounts * kFramesPerCount;
// Frame 0 is backdrop only; frames 1..kCycleFrames are one pass of the dance, and the
// last one leads smoothly back into frame 1.
inline constexpr int kFrameCount = kCycleFrames + 1;
// The soles rest on this line (frame units); the outline lies one pixel below it.
inline constexpr float kFloorY = 152.0f;

enum Colour : uint8_t {
  kBackdrop,
  kOutline,
  kSkin,
  kSkinShade,
  kHair,
  kHairShade,
  kShirt,
  kShirtShade,
  kTrousers,
  kTrousersShade,
  kShoe,
  kShoeShade,
  kMouth,
  kColourCount
};

// The clip's palette, indexed by Colour. Entry kBackdrop is pure magenta and no other
// entry shares it.
const std::vector<Rgb>& Palette();

struct FootState {
  float x = 0;     // from the frame's centre line
  float lift = 0;  // sole above the floor; exactly 0 while the foot is down
};

struct Pose {
  Vec2 hip;                  // pelvis centre in frame units
  float lean = 0;            // torso, degrees, top towards +x
  float yaw = 0;             // turn about the upright axis, degrees; 0 faces the viewer
  float headTilt = 0;        // degrees relative to the torso
  float armRaise[2] = {};    // degrees from hanging down, outwards; [0] screen-left arm
  float armBend[2] = {};     // elbow, degrees; positive folds the forearm in across the body
  FootState foot[2];         // [0] screen-left foot
};

// The pose at `count` (0 <= count < kCounts; the cycle repeats).
Pose PoseAt(float count);
// The dance count shown by `frame` (1..kCycleFrames).
float CountOfFrame(int frame);

// Draws `pose` into `out`: frame coordinate p lands at pixel origin + p * scale.
// Pixels outside the figure are left untouched.
void Draw(const Pose& pose, IndexImage& out, Vec2 origin, float scale);

// Frame `frame` of the clip (0..kFrameCount-1) at kFrameWidth x kFrameHeight.
IndexImage RenderFrame(int frame);

struct Landing {
  int frame = 0;       // the first frame with this foot down again
  int foot = 0;        // 0 screen-left, 1 screen-right, 2 both
  bool heavy = false;  // after a knee lift or a jump: a louder stamp
};
// Every frame of the cycle in which a foot that was in the air in the frame before
// touches the floor, in frame order (the frame before frame 1 is the last frame); one
// entry a frame.
std::vector<Landing> Landings();

}  // namespace quba::assets::dancer
