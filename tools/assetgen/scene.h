// The night stage behind the dancer: a starry sky with a moon over a city skyline, framed
// by red curtains, with two spotlights on a wooden stage floor at the bottom.
#pragma once

#include "assetgen/raster.h"

namespace quba::assets {

inline constexpr int kSceneWidth = 960;
inline constexpr int kSceneHeight = 720;

// The scene at kSceneWidth x kSceneHeight.
RgbImage RenderNightStage();

// `src` shrunk by a whole `factor` in both directions, each pixel the mean of its block.
RgbImage Shrink(const RgbImage& src, int factor);

}  // namespace quba::assets
