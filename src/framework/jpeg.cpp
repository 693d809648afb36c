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

int TJPEGImage::Width() const { return FBitmap->Width(); }
int TJPEGImage::Height() const { return FBitmap->Height(); }

void TJPEGImage::LoadFromStream(TStream& stream) {
  std::int64_t size = stream.Size() - stream.Position();
  std::vector<unsigned char> data(std::size_t(size > 0 ? size : 0));
  if (size > 0) stream.ReadBuffer(data.data(), size);
  FBitmap->SetSize(0, 0);

  jpeg_decompress_struct cinfo{};
  ErrorMgr err{};
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = OnError;
  err.pub.emit_message = OnMessage;
  std::vector<unsigned char> row;
  // Decoded into a plain buffer first, so the longjmp of an error crosses no destructor.
  static thread_local std::vector<gfx::Pixel> pixels;
  pixels.clear();
  int width = 0, height = 0;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    throw EJPEG(FormatS("JPEG error: %s", err.message));
  }
  jpeg_create_decompress(&cinfo);
  if (data.empty()) {
    std::snprintf(err.message, sizeof err.message, "%s", "Empty input file");
    jpeg_destroy_decompress(&cinfo);
    throw EJPEG(FormatS("JPEG error: %s", err.message));
  }
  jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  width = int(cinfo.output_width);
  height = int(cinfo.output_height);
  if (width <= 0 || height <= 0 || width > 32767 || height > 32767 || cinfo.output_components != 3) {
    jpeg_destroy_decompress(&cinfo);
    throw EJPEG("JPEG error: unsupported image size or colour layout");
  }
  pixels.resize(std::size_t(width) * std::size_t(height));
  row.resize(std::size_t(width) * 3);
  while (cinfo.output_scanline < cinfo.output_height) {
    unsigned char* rows[1] = {row.data()};
    JDIMENSION y = cinfo.output_scanline;
    jpeg_read_scanlines(&cinfo, rows, 1);
    gfx::Pixel* out = pixels.data() + std::size_t(y) * std::size_t(width);
    for (int x = 0; x < width; ++x) out[x] = gfx::make_pixel(row[3 * x], row[3 * x + 1], row[3 * x + 2]);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  FBitmap->SetSize(width, height);
  gfx::Surface* s = FBitmap->Surface();
  if (s) s->pixels.assign(pixels.begin(), pixels.end());
  pixels.clear();
  pixels.shrink_to_fit();
}

void TJPEGImage::Draw(TCanvas& canvas, const TRect& rect) {
  if (FBitmap->Empty()) return;
  FBitmap->Draw(canvas, rect);
}

}  // namespace quba
