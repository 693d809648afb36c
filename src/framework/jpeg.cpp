// TJPEGImage on libjpeg.
#include "framework/jpeg.h"

#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

namespace quba {

namespace {
struct ErrorMgr {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void OnError(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorMgr*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}
void OnMessage(j_common_ptr, int) {}
}  // namespace

TJPEGImage::TJPEGImage() : FBitmap(std::make_unique<TBitmap>()) {}
TJPEGImage::~TJPEGImage() = default;

namespace {
// Reads the header and, with `bitmap`, decodes the JPEG at `eighths`/8 of its size into
// it (resized to the picture); without one, only the header is read and the full size
// reported. Nothing with a destructor lives in this frame, so libjpeg's error exit (a
// longjmp back here) skips none. False with libjpeg's message (or ours) on failure.
bool DecodeInto(const unsigned char* data, std::size_t size, int eighths, TBitmap* bitmap, int& width,
                int& height, char* message) {
  jpeg_decompress_struct cinfo{};
  ErrorMgr err{};
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = OnError;
  err.pub.emit_message = OnMessage;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    std::snprintf(message, JMSG_LENGTH_MAX, "%s", err.message);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  if (size == 0) {
    jpeg_destroy_decompress(&cinfo);
    std::snprintf(message, JMSG_LENGTH_MAX, "%s", "Empty input file");
    return false;
  }
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&cinfo, TRUE);
  // Straight into the bitmap's rows: B, G, R and a fourth byte, the layout of our pixels.
  cinfo.out_color_space = JCS_EXT_BGRX;
  cinfo.scale_num = unsigned(bitmap ? eighths : 8);
  cinfo.scale_denom = 8;
  jpeg_calc_output_dimensions(&cinfo);
  width = int(cinfo.output_width);
  height = int(cinfo.output_height);
  if (width <= 0 || height <= 0 || width > 32767 || height > 32767 || cinfo.output_components != 4) {
    jpeg_destroy_decompress(&cinfo);
    std::snprintf(message, JMSG_LENGTH_MAX, "%s", "unsupported image size or colour layout");
    return false;
  }
  if (!bitmap) {
    jpeg_destroy_decompress(&cinfo);
    return true;
  }
  jpeg_start_decompress(&cinfo);
  bitmap->SetSize(width, height);
  gfx::Surface* s = bitmap->Surface();
  while (s && cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW rows[1] = {reinterpret_cast<JSAMPROW>(s->row(int(cinfo.output_scanline)))};
    jpeg_read_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return s != nullptr;
}

// The least n of n/8 whose picture (libjpeg rounds each side up) covers w x h.
int EighthsFor(int fullWidth, int fullHeight, int w, int h) {
  for (int n = 1; n < 8; ++n) {
    if ((fullWidth * n + 7) / 8 >= w && (fullHeight * n + 7) / 8 >= h) return n;
  }
  return 8;
}
}  // namespace

void TJPEGImage::Clear() {
  FData.clear();
  FWidth = FHeight = 0;
  FEighths = 0;
  FBitmap->SetSize(0, 0);
}

void TJPEGImage::LoadFromStream(TStream& stream) {
  Clear();
  std::int64_t size = stream.Size() - stream.Position();
  std::vector<unsigned char> data(std::size_t(size > 0 ? size : 0));
  if (size > 0) stream.ReadBuffer(data.data(), size);
  char message[JMSG_LENGTH_MAX] = {};
  int width = 0, height = 0;
  if (!DecodeInto(data.data(), data.size(), 8, nullptr, width, height, message)) {
    throw EJPEG(FormatS("JPEG error: %s", message));
  }
  FData = std::move(data);
  FWidth = width;
  FHeight = height;
}

bool TJPEGImage::Decode(int eighths) {
  if (FEighths == eighths) return true;
  char message[JMSG_LENGTH_MAX] = {};
  int width = 0, height = 0;
  FEighths = 0;
  if (!DecodeInto(FData.data(), FData.size(), eighths, FBitmap.get(), width, height, message)) {
    Clear();
    return false;
  }
  // libjpeg fills the fourth byte; our pixels keep it 0.
  for (gfx::Pixel& p : FBitmap->Surface()->pixels) p &= 0x00FFFFFF;
  FEighths = eighths;
  return true;
}

const TBitmap& TJPEGImage::Bitmap() {
  if (!FData.empty()) Decode(8);
  return *FBitmap;
}

bool TJPEGImage::DecodeFor(int w, int h) {
  return !Empty() && w > 0 && h > 0 && Decode(EighthsFor(FWidth, FHeight, w, h));
}

void TJPEGImage::Draw(TCanvas& canvas, const TRect& rect) {
  if (DecodeFor(rect.right - rect.left, rect.bottom - rect.top)) FBitmap->Draw(canvas, rect);
}

}  // namespace quba
