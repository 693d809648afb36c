// A 32-bit pixel surface: the one picture format shared by the graphics layer, the
// framework's canvases and the windows that show them. Rows run top to bottom with no
// padding; each pixel is 0x00RRGGBB (the byte order B, G, R, X in memory, as X11
// TrueColor images and 32-bit DIB sections have it).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace quba::gfx {

using Pixel = std::uint32_t;

// Pixel memory comes cleared from the system, so that a buffer that starts all 0 costs
// nothing until its pages are written. Buffers of kSharedPixelBytes or more are mappings
// of their own, whose pages go back to the system when they are freed. Those made for a
// window (Surface::Shared) are System V shared-memory segments (marked for removal at
// once, so none outlives the process): a window system on this machine can show one
// without a copy (shared_pixel_segment). Where no segment can be had, such a buffer is a
// private mapping. Smaller buffers come from calloc.
constexpr std::size_t kSharedPixelBytes = std::size_t(1) << 20;
void* allocate_pixel_memory(std::size_t bytes);
void free_pixel_memory(void* p, std::size_t bytes);
// While true on this thread, large buffers are made as shared segments.
void share_pixel_memory(bool share);
// Makes a shared segment of `bytes` ahead of its use, its pages faulted in here, for the
// next large shared buffer: that one takes it when it is of that size and comes after it
// is ready; otherwise the segment is freed. For a window whose size is known before the
// window is made: its first paint then writes memory that is there already.
void prepare_shared_pixels(std::size_t bytes);
// The segment id of the shared-memory buffer that begins at `p`, or -1.
int shared_pixel_segment(const void* p);
// Called with a segment's id just before the segment is freed (on the thread that frees
// it), so that whoever showed it from there lets go of it. One hook; empty by default.
void set_pixel_segment_release(std::function<void(int segment)> release);

// The allocator of pixel buffers: memory from allocate_pixel_memory, which is already 0,
// so an element added without a value is not written. A buffer is sized when it is made
// (shrinking one and growing it again within its capacity would show its old pixels).
template <typename T>
struct PixelAllocator {
  using value_type = T;
  PixelAllocator() = default;
  template <typename U>
  PixelAllocator(const PixelAllocator<U>&) {}
  T* allocate(std::size_t n) { return static_cast<T*>(allocate_pixel_memory(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) { free_pixel_memory(p, n * sizeof(T)); }
  template <typename U>
  void construct(U*) noexcept {}
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  template <typename U>
  bool operator==(const PixelAllocator<U>&) const {
    return true;
  }
};

using PixelBuffer = std::vector<Pixel, PixelAllocator<Pixel>>;

constexpr Pixel make_pixel(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return (Pixel(r) << 16) | (Pixel(g) << 8) | Pixel(b);
}
constexpr std::uint8_t pixel_r(Pixel p) { return std::uint8_t(p >> 16); }
constexpr std::uint8_t pixel_g(Pixel p) { return std::uint8_t(p >> 8); }
constexpr std::uint8_t pixel_b(Pixel p) { return std::uint8_t(p); }

struct Surface {
  int width = 0;
  int height = 0;
  PixelBuffer pixels;  // width * height, row-major, top row first

  Surface() = default;
  // All `fill`; a surface of 0 is not written at all.
  Surface(int w, int h, Pixel fill = 0)
      : width(w > 0 ? w : 0),
        height(h > 0 ? h : 0),
        pixels(std::size_t(width) * std::size_t(height)) {
    if (fill) std::fill(pixels.begin(), pixels.end(), fill);
  }

  // A surface a window shows: when large, its pixels are a shared segment.
  static Surface Shared(int w, int h, Pixel fill = 0) {
    share_pixel_memory(true);
    struct Off {
      ~Off() { share_pixel_memory(false); }
    } off;
    return Surface(w, h, fill);
  }

  bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
  Pixel& at(int x, int y) { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
  Pixel at(int x, int y) const { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
  Pixel* row(int y) { return pixels.data() + std::size_t(y) * std::size_t(width); }
  const Pixel* row(int y) const { return pixels.data() + std::size_t(y) * std::size_t(width); }
};

}  // namespace quba::gfx
