// Cross-check of the AVI file library against an independent reader and decoder: ffmpeg
// writes small clips (raw video at every depth it can put into AVI, odd widths, with and
// without PCM sound, and every compressed video and sound codec it encodes into AVI),
// ImageMagick writes RLE8 frames that the test wraps into an AVI with palette changes, and
// every frame count, rate, size, decoded pixel and sound byte must agree with ffmpeg's own
// decode (the compressed ones go through the same libavcodec decoders on both sides).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "aviplay/avifile/avifile.h"
#include "support/avi_builder.h"

namespace quba::test {
namespace {

namespace fs = std::filesystem;

bool have_program(const char* name) {
  std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// Runs a shell command and returns its standard output.
Bytes capture(const std::string& cmd, int* status = nullptr) {
  Bytes out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return out;
  std::uint8_t buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.insert(out.end(), buf, buf + n);
  int rc = ::pclose(p);
  if (status) *status = rc;
  return out;
}

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

class AviAgainstFfmpeg : public testing::Test {
 protected:
  void SetUp() override {
    if (!have_program("ffmpeg") || !have_program("ffprobe"))
      GTEST_SKIP() << "ffmpeg/ffprobe not installed (scripts/setup installs them)";
    dir_ = fs::path(testing::TempDir()) /
           ("avifile_ffmpeg_" + std::to_string(::getpid()) + "_" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // ffmpeg's frames as packed top-down B, G, R rows, and its frame count.
  Bytes ffmpeg_frames(const fs::path& avi) {
    int rc = 0;
    Bytes b = capture("ffmpeg -v error -i " + quoted(avi) +
                          " -map 0:v:0 -fps_mode passthrough -f rawvideo -pix_fmt bgr24 -",
                      &rc);
    EXPECT_EQ(rc, 0);
    return b;
  }
  std::string probe(const fs::path& avi, const char* stream, const char* entries) {
    Bytes b = capture(std::string("ffprobe -v error -select_streams ") + stream +
                      " -show_entries stream=" + entries + " -of csv=p=0 " + quoted(avi));
    std::string s(b.begin(), b.end());
    while (!s.empty() && (s.back() == '\n' || s.back() == ',')) s.pop_back();
    return s;
  }

  bool have_encoder(const std::string& name) {
    Bytes b = capture("ffmpeg -hide_banner -encoders 2>/dev/null");
    std::string all(b.begin(), b.end());
    return all.find(" " + name + " ") != std::string::npos;
  }

  // ffmpeg's decode of the clip's first sound stream as 16-bit PCM.
  Bytes ffmpeg_sound(const fs::path& avi) {
    int rc = 0;
    Bytes b = capture("ffmpeg -v error -i " + quoted(avi) + " -map 0:a:0 -f s16le -c:a pcm_s16le -", &rc);
    EXPECT_EQ(rc, 0);
    return b;
  }

  // The clip's first sound stream read the way the player streams it, in buffers of
  // 2048 bytes; its format must be PCM.
  Bytes our_sound(const fs::path& avi, WAVEFORMATEX* format) {
    Bytes ours;
    PAVIFILE f = nullptr;
    EXPECT_EQ(AVIFileOpen(&f, avi.c_str(), OF_READ, nullptr), AVIERR_OK);
    PAVISTREAM a = nullptr;
    EXPECT_EQ(AVIFileGetStream(f, &a, streamtypeAUDIO, 0), AVIERR_OK);
    if (!a) {
      AVIFileRelease(f);
      return ours;
    }
    LONG size = sizeof *format;
    AVIStreamReadFormat(a, 0, format, &size);
    AVISTREAMINFOA info{};
    AVIStreamInfo(a, &info, sizeof info);
    EXPECT_EQ(info.dwSampleSize, format->nBlockAlign);
    for (LONG pos = AVIStreamStart(a); pos < AVIStreamStart(a) + AVIStreamLength(a);) {
      std::uint8_t buf[2048];
      LONG bytes = 0, samples = 0;
      if (AVIStreamRead(a, pos, 1024, buf, sizeof buf, &bytes, &samples) != AVIERR_OK || samples <= 0) {
        ADD_FAILURE() << "read at " << pos;
        break;
      }
      ours.insert(ours.end(), buf, buf + bytes);
      pos += samples;
    }
    AVIStreamRelease(a);
    AVIFileRelease(f);
    return ours;
  }

  // Opens the clip and checks it frame by frame against ffmpeg.
  void compare_video(const fs::path& avi, int width, int height, int fps, int frames) {
    SCOPED_TRACE(avi.filename().string());
    Bytes theirs = ffmpeg_frames(avi);
    const std::size_t frame_bytes = std::size_t(width) * height * 3;
    ASSERT_EQ(theirs.size() % frame_bytes, 0u);
    ASSERT_EQ(theirs.size() / frame_bytes, std::size_t(frames));
    EXPECT_EQ(probe(avi, "v:0", "width,height"), std::to_string(width) + "," + std::to_string(height));
    EXPECT_EQ(probe(avi, "v:0", "r_frame_rate"), std::to_string(fps) + "/1");

    PAVIFILE f = nullptr;
    ASSERT_EQ(AVIFileOpen(&f, avi.c_str(), OF_READ, nullptr), AVIERR_OK);
    PAVISTREAM v = nullptr;
    ASSERT_EQ(AVIFileGetStream(f, &v, streamtypeVIDEO, 0), AVIERR_OK);
    AVISTREAMINFOA info{};
    AVIStreamInfo(v, &info, sizeof info);
    EXPECT_EQ(info.dwLength, DWORD(frames));
    ASSERT_GT(info.dwScale, 0u);
    EXPECT_EQ(info.dwRate / info.dwScale, DWORD(fps));
    EXPECT_EQ(info.dwRate % info.dwScale, 0u);
    EXPECT_EQ(info.rcFrame.right - info.rcFrame.left, width);
    EXPECT_EQ(info.rcFrame.bottom - info.rcFrame.top, height);

    // Native frames and frames asked for as 24-bit top-down must both match.
    BITMAPINFOHEADER want{};
    want.biSize = sizeof want;
    want.biBitCount = 24;
    want.biHeight = -height;
    want.biWidth = width;
    const BITMAPINFOHEADER* requests[] = {nullptr, &want};
    for (const BITMAPINFOHEADER* wanted : requests) {
      PGETFRAME g = AVIStreamGetFrameOpen(v, wanted);
      ASSERT_NE(g, nullptr);
      // Jumps from the end back to the start before anything was played (every third
      // frame), forward as a player asks, then backward (every delta frame decoded by a
      // jump).
      std::vector<int> order;
      for (int k = frames - 1; k >= 0; k -= 3) order.push_back(k);
      for (int k = 0; k < frames; ++k) order.push_back(k);
      for (int k = frames - 1; k >= 0; --k) order.push_back(k);
      for (int k : order) {
        auto* bi = static_cast<const BITMAPINFOHEADER*>(AVIStreamGetFrame(g, k));
        ASSERT_NE(bi, nullptr) << "frame " << k;
        ASSERT_EQ(bi->biWidth, width);
        ASSERT_EQ(std::abs(bi->biHeight), height);
        const auto* base = reinterpret_cast<const std::uint8_t*>(bi);
        const auto* table = reinterpret_cast<const RGBQUAD*>(base + bi->biSize);
        const std::uint8_t* bits = base + bi->biSize + 4 * bi->biClrUsed;
        const std::size_t stride = std::size_t((width * bi->biBitCount + 31) / 32 * 4);
        int mismatches = 0;
        for (int y = 0; y < height; ++y) {
          const std::uint8_t* row = bits + std::size_t(bi->biHeight < 0 ? y : height - 1 - y) * stride;
          for (int x = 0; x < width; ++x) {
            std::uint8_t bgr[3];
            if (bi->biBitCount == 8) {
              const RGBQUAD& q = table[row[x]];
              bgr[0] = q.rgbBlue, bgr[1] = q.rgbGreen, bgr[2] = q.rgbRed;
            } else {
              std::memcpy(bgr, row + x * (bi->biBitCount / 8), 3);
            }
            const std::uint8_t* t = &theirs[std::size_t(k) * frame_bytes + (std::size_t(y) * width + x) * 3];
            if (std::memcmp(bgr, t, 3) != 0 && mismatches++ < 3)
              ADD_FAILURE() << "frame " << k << " pixel (" << x << ", " << y << "): ours "
                            << int(bgr[2]) << "," << int(bgr[1]) << "," << int(bgr[0]) << " ffmpeg "
                            << int(t[2]) << "," << int(t[1]) << "," << int(t[0]);
          }
        }
        EXPECT_EQ(mismatches, 0) << "frame " << k;
      }
      AVIStreamGetFrameClose(g);
    }
    AVIStreamRelease(v);
    AVIFileRelease(f);
  }

  fs::path dir_;
};

TEST_F(AviAgainstFfmpeg, RawVideoAtEveryDepth) {
  struct Case {
    const char* pix_fmt;
    int width, height, fps, frames;
  } cases[] = {
      {"bgr24", 33, 17, 15, 5}, {"pal8", 31, 9, 10, 4}, {"rgb555le", 17, 11, 25, 3},
      {"bgra", 13, 7, 15, 3},   {"pal8", 160, 120, 15, 3},
  };
  for (const Case& c : cases) {
    fs::path avi = dir_ / (std::string(c.pix_fmt) + "_" + std::to_string(c.width) + ".avi");
    std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc=size=" + std::to_string(c.width) + "x" +
                      std::to_string(c.height) + ":rate=" + std::to_string(c.fps) +
                      " -frames:v " + std::to_string(c.frames) + " -c:v rawvideo -pix_fmt " +
                      c.pix_fmt + " " + quoted(avi);
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    compare_video(avi, c.width, c.height, c.fps, c.frames);
  }
}

TEST_F(AviAgainstFfmpeg, SoundTrackSamplesAndTimes) {
  fs::path avi = dir_ / "with_sound.avi";
  std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc=size=21x13:rate=15 -f lavfi -i "
                    "sine=frequency=440:sample_rate=22050 -t 1 -c:v rawvideo -pix_fmt pal8 "
                    "-c:a pcm_s16le -ac 1 " + quoted(avi);
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  compare_video(avi, 21, 13, 15, 15);

  int rc = 0;
  Bytes theirs = capture("ffmpeg -v error -i " + quoted(avi) + " -map 0:a:0 -f s16le -c:a pcm_s16le -", &rc);
  ASSERT_EQ(rc, 0);
  ASSERT_FALSE(theirs.empty());

  PAVIFILE f = nullptr;
  ASSERT_EQ(AVIFileOpen(&f, avi.c_str(), OF_READ, nullptr), AVIERR_OK);
  PAVISTREAM a = nullptr, v = nullptr;
  ASSERT_EQ(AVIFileGetStream(f, &a, streamtypeAUDIO, 0), AVIERR_OK);
  ASSERT_EQ(AVIFileGetStream(f, &v, streamtypeVIDEO, 0), AVIERR_OK);
  AVISTREAMINFOA info{};
  AVIStreamInfo(a, &info, sizeof info);
  EXPECT_EQ(info.dwSampleSize, 2u);
  EXPECT_EQ(LONG(theirs.size() / 2), AVIStreamLength(a));
  LONG size = 0;
  ASSERT_EQ(AVIStreamReadFormat(a, 0, nullptr, &size), AVIERR_OK);
  ASSERT_GE(size, 16);
  WAVEFORMATEX wf{};
  AVIStreamReadFormat(a, 0, &wf, &size);
  EXPECT_EQ(wf.wFormatTag, WAVE_FORMAT_PCM);
  EXPECT_EQ(wf.nSamplesPerSec, 22050u);
  EXPECT_EQ(wf.nChannels, 1);

  // Read it back in buffers of 2048 bytes, the way the player streams it.
  Bytes ours;
  for (LONG pos = AVIStreamStart(a); pos < AVIStreamStart(a) + AVIStreamLength(a);) {
    std::uint8_t buf[2048];
    LONG bytes = 0, samples = 0;
    ASSERT_EQ(AVIStreamRead(a, pos, 1024, buf, sizeof buf, &bytes, &samples), AVIERR_OK);
    ASSERT_GT(samples, 0);
    ours.insert(ours.end(), buf, buf + bytes);
    pos += samples;
  }
  EXPECT_EQ(ours, theirs);

  // Frame 15 of a 15-per-second clip starts at one second, sample 22050.
  EXPECT_EQ(AVIStreamSampleToTime(v, 15), 1000);
  EXPECT_EQ(AVIStreamTimeToSample(a, AVIStreamSampleToTime(v, 15)), std::min<LONG>(22050, AVIStreamLength(a)));
  EXPECT_EQ(AVIStreamTimeToSample(a, AVIStreamSampleToTime(v, 3)), 4410);
  AVIStreamRelease(v);
  AVIStreamRelease(a);
  AVIFileRelease(f);
}

// Every video codec ffmpeg encodes into AVI decodes to ffmpeg's own pictures, playing
// forward and jumping back (delta frames decoded again from their key frame). Frame i is
// picture i also where the decoder holds pictures back: B-frames of MPEG-4, H.264 and
// MPEG-2 (open groups included), and MPEG-1/2, which hold every picture until the next.
TEST_F(AviAgainstFfmpeg, CompressedVideoCodecs) {
  struct Case {
    const char* name;
    const char* encoder;
    const char* args;
    int width = 64, height = 48;
  } cases[] = {
      {"msvideo1", "msvideo1", "-c:v msvideo1 -pix_fmt rgb555le"},
      {"cinepak", "cinepak", "-c:v cinepak -pix_fmt rgb24"},
      {"cinepak_gray", "cinepak", "-c:v cinepak -pix_fmt gray"},
      {"mjpeg", "mjpeg", "-c:v mjpeg -pix_fmt yuvj420p -q:v 4"},
      {"mpeg4", "mpeg4", "-c:v mpeg4 -bf 0 -g 4 -q:v 4"},
      {"mpeg4_bframes", "mpeg4", "-c:v mpeg4 -vtag XVID -bf 2 -g 5 -q:v 4"},
      {"libx264", "libx264", "-c:v libx264 -bf 0 -g 4 -pix_fmt yuv420p"},
      {"libx264_bframes", "libx264", "-c:v libx264 -bf 3 -g 5 -pix_fmt yuv420p"},
      {"mpeg2video", "mpeg2video", "-c:v mpeg2video -bf 0 -g 4 -q:v 4"},
      {"mpeg2video_bframes", "mpeg2video", "-c:v mpeg2video -bf 2 -g 5 -q:v 4"},
      {"mpeg1video", "mpeg1video", "-c:v mpeg1video -g 4 -q:v 4"},
      // The stream's colour matrix and range, as its pictures are tagged.
      {"libx264_bt709", "libx264", "-c:v libx264 -pix_fmt yuv420p -vf scale=out_color_matrix=bt709 "
                                   "-colorspace bt709 -color_primaries bt709 -color_trc bt709", 256, 144},
      {"libx264_full", "libx264", "-c:v libx264 -pix_fmt yuv420p -vf scale=out_range=full "
                                  "-color_range pc"},
      {"dnxhr", "dnxhd", "-c:v dnxhd -profile:v dnxhr_lb -pix_fmt yuv422p -colorspace bt709", 256,
       144},
      {"huffyuv", "huffyuv", "-c:v huffyuv -pix_fmt rgb24"},
      {"ffv1", "ffv1", "-c:v ffv1 -pix_fmt bgr0"},
  };
  int tried = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!have_encoder(c.encoder)) continue;
    ++tried;
    fs::path avi = dir_ / (std::string(c.name) + ".avi");
    std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc=size=" + std::to_string(c.width) +
                      "x" + std::to_string(c.height) + ":rate=25 -frames:v 13 " + c.args + " " +
                      quoted(avi);
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    compare_video(avi, c.width, c.height, 25, 13);
  }
  EXPECT_GE(tried, 5);

  // Palette-based output through libavcodec: 8-bit raw frames under a FourCC only
  // libavcodec takes ('raw ') come out as palette indexes with the stream's colours.
  fs::path pal = dir_ / "pal8.avi";
  std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc=size=32x16:rate=10 -frames:v 3 "
                    "-c:v rawvideo -pix_fmt pal8 " + quoted(pal);
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  Bytes b;
  {
    std::ifstream in(pal, std::ios::binary);
    b.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::size_t strf = 0;
  for (std::size_t i = 0; i + 4 <= b.size() && !strf; ++i)
    if (std::memcmp(&b[i], "strf", 4) == 0) strf = i;
  ASSERT_NE(strf, 0u);
  std::memcpy(&b[strf + 8 + 16], "raw ", 4);
  std::ofstream(pal, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  compare_video(pal, 32, 16, 10, 3);
}

// Compressed sound tracks come out as the same 16-bit PCM ffmpeg decodes them to.
TEST_F(AviAgainstFfmpeg, CompressedSoundCodecs) {
  struct Case {
    const char* codec;
    int channels, rate;
  } cases[] = {
      {"adpcm_ima_wav", 1, 22050},
      {"adpcm_ima_wav", 2, 44100},
      {"adpcm_ms", 1, 22050},
      {"adpcm_ms", 2, 11025},
      {"libmp3lame", 2, 44100},
      {"libmp3lame", 1, 22050},
      {"pcm_alaw", 1, 8000},
      {"pcm_mulaw", 2, 8000},
      // Raw AAC frames set up by the AudioSpecificConfig of the format; AC-3 and E-AC-3
      // 5.1 behind an extensible header (a standard sub-format GUID for AC-3, Dolby's own
      // for E-AC-3); FLAC, whose last packet is shorter than the others.
      {"aac", 2, 44100},
      {"aac", 1, 22050},
      {"ac3", 6, 48000},
      {"ac3", 2, 48000},
      {"eac3", 6, 48000},
      {"flac", 2, 44100},
      {"flac", 1, 22050},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.codec << " " << c.channels << " ch " << c.rate);
    if (!have_encoder(c.codec)) continue;
    fs::path avi = dir_ / (std::string(c.codec) + std::to_string(c.channels) + ".avi");
    std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc=size=16x16:rate=10 -f lavfi -i "
                      "'sine=frequency=330:sample_rate=" + std::to_string(c.rate) + "' -t 1.3 "
                      "-c:v rawvideo -pix_fmt bgr24 -c:a " + c.codec + " -ac " +
                      std::to_string(c.channels) + " " + quoted(avi);
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    Bytes theirs = ffmpeg_sound(avi);
    ASSERT_FALSE(theirs.empty());
    WAVEFORMATEX wf{};
    Bytes ours = our_sound(avi, &wf);
    EXPECT_EQ(wf.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(wf.wBitsPerSample, 16);
    EXPECT_EQ(wf.nChannels, c.channels);
    EXPECT_EQ(wf.nSamplesPerSec, DWORD(c.rate));
    EXPECT_EQ(ours.size(), theirs.size());
    EXPECT_TRUE(ours == theirs) << "the PCM differs";
  }
  // An extensible header whose sub-format is plain PCM (as ffmpeg writes 5.1 PCM) names
  // no codec: the stream reads as stored.
  fs::path pcm = dir_ / "pcm6.avi";
  std::string cmd =
      "ffmpeg -v error -y -f lavfi -i testsrc=size=16x16:rate=10 -f lavfi -i "
      "sine=sample_rate=48000 -t 0.5 -c:v rawvideo -pix_fmt bgr24 -c:a pcm_s16le "
      "-ac 6 " +
      quoted(pcm);
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  WAVEFORMATEX wf{};
  Bytes ours = our_sound(pcm, &wf);
  EXPECT_EQ(wf.wFormatTag, 0xFFFE);
  EXPECT_EQ(wf.nChannels, 6);
  EXPECT_TRUE(ours == ffmpeg_sound(pcm));
}

// MP3 stored as a byte stream (sample size 1, a rate in bytes a second), as older writers
// store it, whatever its chunks: the parser finds the frames, and the PCM is ffmpeg's. The
// length comes from the byte rate, so it is compared as far as both go, which is nearly all.
TEST_F(AviAgainstFfmpeg, Mp3StoredByByteCount) {
  if (!have_encoder("libmp3lame")) GTEST_SKIP() << "no MP3 encoder";
  fs::path avi = dir_ / "mp3_bytes.avi";
  std::string cmd =
      "ffmpeg -v error -y -f lavfi -i testsrc=size=16x16:rate=10 -f lavfi -i "
      "'sine=frequency=330:sample_rate=44100' -t 3 -c:v rawvideo -pix_fmt bgr24 "
      "-c:a libmp3lame -b:a 128k -ac 2 " +
      quoted(avi);
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  Bytes b;
  {
    std::ifstream in(avi, std::ios::binary);
    b.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::size_t strh = 0;
  for (std::size_t i = 0; i + 12 <= b.size() && !strh; ++i)
    if (std::memcmp(&b[i], "strh", 4) == 0 && std::memcmp(&b[i + 8], "auds", 4) == 0) strh = i + 8;
  ASSERT_NE(strh, 0u);
  auto put32 = [&](std::size_t at, std::uint32_t v) { std::memcpy(&b[at], &v, 4); };
  put32(strh + 20, 1);           // dwScale
  put32(strh + 24, 128000 / 8);  // dwRate: bytes a second
  put32(strh + 44, 1);           // dwSampleSize
  std::ofstream(avi, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  Bytes theirs = ffmpeg_sound(avi);
  WAVEFORMATEX wf{};
  Bytes ours = our_sound(avi, &wf);
  EXPECT_EQ(wf.nChannels, 2);
  EXPECT_EQ(wf.nSamplesPerSec, 44100u);
  const std::size_t n = std::min(ours.size(), theirs.size());
  EXPECT_GT(n, theirs.size() * 95 / 100);
  EXPECT_EQ(std::memcmp(ours.data(), theirs.data(), n), 0);
}

// A compressed track much longer than the decoded window: reads that jump back and far
// ahead give the PCM of ffmpeg's straight decode. Within the first 20 s the decoder starts
// again from the track's start; further on a few packets early.
TEST_F(AviAgainstFfmpeg, CompressedSoundJumps) {
  // noisy: the decoder draws random numbers (AAC's noise substitution, AC-3's dither), so
  // past the stretch decoded from the start the noise differs; the tone stays in place.
  struct Case {
    const char* codec;
    int channels, rate;
    bool noisy;
  } cases[] = {{"libmp3lame", 2, 44100, false},
               {"aac", 2, 44100, true},
               {"ac3", 6, 48000, true},
               {"flac", 1, 22050, false},
               {"adpcm_ms", 1, 22050, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codec);
    if (!have_encoder(c.codec)) continue;
    fs::path avi = dir_ / (std::string(c.codec) + "_long.avi");
    std::string cmd =
        "ffmpeg -v error -y -f lavfi -i testsrc=size=16x16:rate=5 -f lavfi -i "
        "'sine=frequency=330:beep_factor=3:sample_rate=" +
        std::to_string(c.rate) + "' -t 40 -c:v rawvideo -pix_fmt bgr24 -c:a " + c.codec + " -ac " +
        std::to_string(c.channels) + " " + quoted(avi);
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    Bytes theirs = ffmpeg_sound(avi);
    PAVIFILE f = nullptr;
    ASSERT_EQ(AVIFileOpen(&f, avi.c_str(), OF_READ, nullptr), AVIERR_OK);
    PAVISTREAM a = nullptr;
    ASSERT_EQ(AVIFileGetStream(f, &a, streamtypeAUDIO, 0), AVIERR_OK);
    const std::size_t fb = std::size_t(c.channels) * 2;
    ASSERT_EQ(std::size_t(AVIStreamLength(a)) * fb, theirs.size());
    // Near the end, back to the start, far ahead, back a little: each read is a jump.
    for (double at : {0.9, 0.05, 0.6, 0.3, 0.31, 0.0}) {
      const bool from_start = at * 40 < 20;
      const LONG first = LONG(at * AVIStreamLength(a));
      std::vector<std::uint8_t> buf(4096 * fb);
      LONG bytes = 0, samples = 0;
      ASSERT_EQ(AVIStreamRead(a, first, 4096, buf.data(), LONG(buf.size()), &bytes, &samples),
                AVIERR_OK);
      ASSERT_EQ(samples, 4096);
      int worst = 0;
      for (std::size_t i = 0; i + 1 < buf.size(); i += 2) {
        int x = std::int16_t(buf[i] | (buf[i + 1] << 8));
        const std::uint8_t* t = theirs.data() + std::size_t(first) * fb + i;
        int y = std::int16_t(t[0] | (t[1] << 8));
        worst = std::max(worst, std::abs(x - y));
      }
      if (from_start || !c.noisy)
        EXPECT_EQ(worst, 0) << "at sample " << first;
      else
        EXPECT_LT(worst, 512) << "at sample " << first;  // a misplaced tone differs by thousands
    }
    AVIStreamRelease(a);
    AVIFileRelease(f);
  }
}

// A real OpenDML file (over 1 GB: 'indx' super indexes, 'ix##' standard indexes and an
// 'AVIX' continuation, as ffmpeg writes them past the first gigabyte). It needs 1.2 GB of
// temporary space, so it runs only when QUBA_LARGE_TESTS=1.
TEST_F(AviAgainstFfmpeg, LargeOpenDmlFile) {
  const char* large = std::getenv("QUBA_LARGE_TESTS");
  if (!large || std::string(large) != "1") GTEST_SKIP() << "set QUBA_LARGE_TESTS=1 to write a 1.2 GB clip";
  fs::path avi = dir_ / "large.avi";
  std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc=size=640x480:rate=25 -f lavfi -i "
                    "sine=sample_rate=22050 -frames:v 1300 -t 52 -c:v rawvideo -pix_fmt bgr24 "
                    "-c:a pcm_s16le " + quoted(avi);
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  ASSERT_GT(fs::file_size(avi), std::uintmax_t(1) << 30);
  PAVIFILE f = nullptr;
  ASSERT_EQ(AVIFileOpen(&f, avi.c_str(), OF_READ, nullptr), AVIERR_OK);
  PAVISTREAM v = nullptr, a = nullptr;
  AVIFileGetStream(f, &v, streamtypeVIDEO, 0);
  AVIFileGetStream(f, &a, streamtypeAUDIO, 0);
  EXPECT_EQ(AVIStreamLength(v), 1300);
  BITMAPINFOHEADER want{};
  want.biSize = sizeof want;
  want.biBitCount = 24;
  want.biHeight = -480;
  PGETFRAME g = AVIStreamGetFrameOpen(v, &want);
  ASSERT_NE(g, nullptr);
  for (int k : {0, 1165, 1299}) {  // before, across and after the first gigabyte
    Bytes theirs = capture("ffmpeg -v error -i " + quoted(avi) + " -vf 'select=eq(n\\," +
                           std::to_string(k) + ")' -frames:v 1 -f rawvideo -pix_fmt bgr24 -");
    auto* bi = static_cast<const std::uint8_t*>(AVIStreamGetFrame(g, k));
    ASSERT_NE(bi, nullptr) << k;
    ASSERT_EQ(theirs.size(), 640u * 480 * 3);
    EXPECT_EQ(std::memcmp(bi + 40, theirs.data(), theirs.size()), 0) << "frame " << k;
  }
  AVIStreamGetFrameClose(g);
  Bytes sound = capture("ffmpeg -v error -i " + quoted(avi) + " -map 0:a -f s16le -");
  EXPECT_EQ(std::size_t(AVIStreamLength(a)) * 2, sound.size());
  AVIStreamRelease(a);
  AVIStreamRelease(v);
  AVIFileRelease(f);
}

// The saver's own clip, when the tools have made it.
TEST_F(AviAgainstFfmpeg, TheSaversClip) {
  fs::path clip = fs::path(QUBA_SOURCE_DIR) / "resources" / "Quba.avi";
  if (!fs::exists(clip)) GTEST_SKIP() << clip << " not generated yet";
  std::string size = probe(clip, "v:0", "width,height");
  std::string rate = probe(clip, "v:0", "r_frame_rate");
  int w = 0, h = 0, fps = 0, den = 0;
  ASSERT_EQ(std::sscanf(size.c_str(), "%d,%d", &w, &h), 2) << size;
  ASSERT_EQ(std::sscanf(rate.c_str(), "%d/%d", &fps, &den), 2) << rate;
  ASSERT_EQ(den, 1);
  Bytes all = ffmpeg_frames(clip);
  ASSERT_GT(all.size(), 0u);
  compare_video(clip, w, h, fps, int(all.size() / (std::size_t(w) * h * 3)));
}

// --- RLE8 through ImageMagick ---------------------------------------------------------------

std::string find_convert() {
  for (const char* p : {"/usr/bin/convert-im6.q16", "/usr/bin/convert"})
    if (::access(p, X_OK) == 0) return p;
  return have_program("convert") ? "convert" : "";
}

std::uint32_t le32(const Bytes& b, std::size_t at) {
  return std::uint32_t(b[at]) | (std::uint32_t(b[at + 1]) << 8) | (std::uint32_t(b[at + 2]) << 16) |
         (std::uint32_t(b[at + 3]) << 24);
}

TEST_F(AviAgainstFfmpeg, Rle8FramesWithPaletteChanges) {
  std::string convert = find_convert();
  if (convert.empty()) GTEST_SKIP() << "ImageMagick convert not installed";
  const int w = 37, h = 21, frames = 4;
  // Four pictures of a few flat shapes (long runs and short literals), each with its own
  // colours, written as RLE8 BMP files.
  struct Bmp {
    std::vector<RGBQUAD> palette;
    Bytes bits;
  };
  std::vector<Bmp> bmps;
  const char* colours[frames][3] = {{"red", "navy", "yellow"},
                                    {"green", "white", "purple"},
                                    {"orange", "black", "cyan"},
                                    {"gray50", "pink", "blue"}};
  for (int k = 0; k < frames; ++k) {
    fs::path bmp = dir_ / ("f" + std::to_string(k) + ".bmp");
    std::string cmd = convert + " -size " + std::to_string(w) + "x" + std::to_string(h) + " xc:" +
                      colours[k][0] + " -fill " + colours[k][1] + " -draw 'rectangle " +
                      std::to_string(2 + k) + ",3 20,15' -fill " + colours[k][2] +
                      " -draw 'circle 28,10 31,14' -draw 'point 1,1' -draw 'point 3,1' -type Palette "
                      "-compress RLE BMP3:" + quoted(bmp);
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::ifstream in(bmp, std::ios::binary);
    Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(file.size(), 54u);
    ASSERT_EQ(le32(file, 30), BI_RLE8) << "ImageMagick did not write RLE8";
    std::uint32_t off = le32(file, 10), header = le32(file, 14), used = le32(file, 46);
    if (used == 0) used = 256;
    Bmp b;
    b.palette.resize(used);
    std::memcpy(b.palette.data(), &file[14 + header], used * 4);
    b.bits.assign(file.begin() + off, file.end());
    bmps.push_back(b);
  }

  // Frame 0 takes its colours from the stream format; every later frame is preceded by a
  // palette change carrying its own colours (R, G, B order).
  AviPlan plan;
  StreamPlan v;
  v.format = bitmap_format(w, h, 8, BI_RLE8, bmps[0].palette);
  v.flags = 0x10000;
  v.rate = 12;
  v.rect[2] = w;
  v.rect[3] = h;
  plan.streams = {v};
  for (int k = 0; k < frames; ++k) {
    if (k > 0) {
      Bytes pc = {0, std::uint8_t(bmps[k].palette.size() & 0xFF), 0, 0};
      for (const RGBQUAD& q : bmps[k].palette) {
        pc.push_back(q.rgbRed);
        pc.push_back(q.rgbGreen);
        pc.push_back(q.rgbBlue);
        pc.push_back(0);
      }
      plan.movi.push_back({0, "pc", pc});
    }
    plan.movi.push_back({0, "dc", bmps[std::size_t(k)].bits, true});
  }
  fs::path avi = dir_ / "rle8.avi";
  Bytes bytes = build_avi(plan);
  std::ofstream(avi, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  ASSERT_EQ(probe(avi, "v:0", "codec_name"), "msrle");
  compare_video(avi, w, h, 12, frames);
}

}  // namespace
}  // namespace quba::test
