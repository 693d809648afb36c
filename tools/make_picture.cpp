// Writes the background picture: the night stage as a baseline JFIF JPEG.
//
//   make_picture OUT.jpg
#include <cstdio>
#include <iostream>
#include <vector>

#include <jpeglib.h>

#include "assetgen/scene.h"

using namespace quba::assets;

// Renders the whole scene in memory, then feeds it to libjpeg one RGB row at a time, so the
// encoder needs a buffer of just one row; exit code 2 means a missing argument, 1 a file error.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: make_picture OUT.jpg\n";
    return 2;
  }
  const RgbImage scene = RenderNightStage();
  FILE* out = std::fopen(argv[1], "wb");
  if (!out) {
    std::cerr << "make_picture: cannot write " << argv[1] << "\n";
    return 1;
  }
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  // The standard handler ends the process on a fatal libjpeg error, so the calls below have no
  // error branches.
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, out);
  cinfo.image_width = JDIMENSION(scene.width);
  cinfo.image_height = JDIMENSION(scene.height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // Needs in_color_space already set, and resets quality and coding options, so those follow it.
  jpeg_set_defaults(&cinfo);  // baseline Huffman coding, YCbCr, JFIF header
  jpeg_set_quality(&cinfo, 90, TRUE);
  cinfo.optimize_coding = TRUE;
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<JSAMPLE> row(size_t(scene.width) * 3);
  // jpeg_write_scanlines advances next_scanline, which ends the loop.
  while (cinfo.next_scanline < cinfo.image_height) {
    const int y = int(cinfo.next_scanline);
    for (int x = 0; x < scene.width; ++x) {
      const Rgb c = scene.Get8(x, y);
      row[size_t(x) * 3] = c.r, row[size_t(x) * 3 + 1] = c.g, row[size_t(x) * 3 + 2] = c.b;
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // Read before fclose, while the stream is still valid.
  const long size = std::ftell(out);
  if (std::fclose(out) != 0) {
    std::cerr << "make_picture: cannot write " << argv[1] << "\n";
    return 1;
  }
  std::cout << argv[1] << ": " << size << " bytes, " << scene.width << "x" << scene.height << "\n";
  return 0;
}
