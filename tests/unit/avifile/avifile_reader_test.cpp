// The RIFF reader: index variants, stream information, sound reads, time conversions,
// opening by name, and malformed files. Every clip is built by the test: a 3 x 2 8-bit
// video of three frames with a sound track whose chunks have odd sizes.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <random>

#include "avi_test_util.h"

namespace quba::test {
namespace {

// Three pixels make a row that is not a multiple of four bytes, so a stored row needs one pad
// byte; changing the width means changing the padding in raw8_frame as well.
constexpr int kW = 3, kH = 2;

// Palette index of pixel (x, y), top row first, in frame k.
int index_at(int k, int x, int y) { return 10 * k + 3 * y + x + 1; }

// Raw 8-bit rows bottom-up, padded to 4 bytes.
Bytes raw8_frame(int k) {
  Bytes d;
  // The bottom row goes first, as a DIB with positive height stores it. Frame 0 comes out as 4 5 6
  // 0 1 2 3 0, eight bytes in all; the truncation test finds frame chunks by that size. Indices
  // start at 1, so a pad byte read as a pixel shows up as a wrong colour.
  for (int y = kH - 1; y >= 0; --y) {
    for (int x = 0; x < kW; ++x) d.push_back(std::uint8_t(index_at(k, x, y)));
    d.push_back(0);
  }
  return d;
}

Picture expected_picture(int k) {
  Picture p;
  // Top row first, the reverse of raw8_frame, so a reader that forgets to flip the rows fails the
  // comparison.
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) p.push_back(palette_rgb(index_at(k, x, y)));
  return p;
}

// Chunks of 3, 5 and 1 bytes, nine in total. RIFF aligns chunks to even offsets, so each is
// followed by a pad byte that must not turn up in the sound.
const Bytes kSound[3] = {{1, 2, 3}, {4, 5, 6, 7, 8}, {9}};

// The base clip for the tests below, which edit it by position: streams[0] is the video and
// streams[1] the sound, while movi alternates, with frames at 0, 2 and 4 and sound at 1, 3 and 5.
AviPlan three_frames_with_sound(IndexKind index = IndexKind::Relative) {
  AviPlan s;
  StreamPlan v;
  v.format = bitmap_format(kW, kH, 8, BI_RGB, test_palette(256));
  v.scale = 1;
  v.rate = 15;
  v.length = 3;
  v.rect[2] = kW;
  v.rect[3] = kH;
  v.name = "dancer";
  StreamPlan a;
  a.type = "auds";
  a.format = pcm_format(1, 11025, 8);
  a.scale = 1;
  a.rate = 11025;
  a.sample_size = 1;
  a.length = 9;
  s.streams = {v, a};
  for (int k = 0; k < 3; ++k) {
    s.movi.push_back({0, "dc", raw8_frame(k)});
    s.movi.push_back({1, "wb", kSound[k]});
  }
  s.index = index;
  // Takes effect with the AVIX layout. It counts movi chunks, not frames: the continuation starts
  // at chunk 2, which is frame 1, so it holds two frames and their sound.
  s.avix_from = 2;
  return s;
}

// Checks the whole clip through the public calls. A failed ASSERT returns from this helper only,
// so the caller's loop goes on to its next layout, and the trace names the layout that failed.
void expect_base_clip(const Bytes& avi, const std::string& what) {
  SCOPED_TRACE(what);
  OpenedAvi a(avi);
  ASSERT_EQ(a.open_result, AVIERR_OK);
  ASSERT_NE(a.video, nullptr);
  ASSERT_NE(a.audio, nullptr);
  ASSERT_NE(a.frames, nullptr);
  EXPECT_EQ(AVIStreamLength(a.video), 3);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(dib_pixels(a.frame(k)), expected_picture(k)) << "frame " << k;
  // Positions just outside the clip give null; they are not clamped to the nearest frame.
  EXPECT_EQ(a.frame(3), nullptr);
  EXPECT_EQ(a.frame(-1), nullptr);
  EXPECT_EQ(AVIStreamLength(a.audio), 9);
  std::uint8_t buf[16] = {};
  LONG bytes = 0, samples = 0;
  // One read has to join all three sound chunks, whatever lies between them in the file.
  EXPECT_EQ(AVIStreamRead(a.audio, 0, 9, buf, sizeof buf, &bytes, &samples), AVIERR_OK);
  EXPECT_EQ(samples, 9);
  EXPECT_EQ(Bytes(buf, buf + bytes), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(AviReaderIndex, EveryLayoutGivesTheSameClip) {
  struct Case {
    const char* name;
    IndexKind index;
    bool rec, junk;
  } cases[] = {
      {"idx1 relative to movi", IndexKind::Relative, false, false},
      {"idx1 absolute", IndexKind::Absolute, false, false},
      {"no index", IndexKind::None, false, false},
      {"idx1 pointing nowhere", IndexKind::Garbage, false, false},
      {"rec lists, relative", IndexKind::Relative, true, false},
      {"rec lists, no index", IndexKind::None, true, true},
      {"JUNK in movi, absolute", IndexKind::Absolute, false, true},
      {"OpenDML", IndexKind::OpenDml, false, false},
      {"OpenDML with AVIX", IndexKind::OpenDmlAvix, false, true},
      {"OpenDML with AVIX, rec lists", IndexKind::OpenDmlAvix, true, false},
  };
  // The expected result is the same for each row, so a new layout needs only a new line in the
  // table.
  for (const Case& c : cases) {
    AviPlan s = three_frames_with_sound(c.index);
    s.rec_lists = c.rec;
    s.junk = c.junk;
    expect_base_clip(build_avi(s), c.name);
  }
}

TEST(AviReaderIndex, AvixWithoutSuperIndexIsScanned) {
  // A continuation RIFF after an idx1 that only knows the first part.
  AviPlan s = three_frames_with_sound(IndexKind::Relative);
  Bytes first = build_avi(s);
  AviPlan tail = three_frames_with_sound(IndexKind::OpenDmlAvix);
  Bytes both = build_avi(tail);
  // Take the AVIX part of the OpenDML file and append it to the idx1 file.
  std::size_t avix = 0;
  // The search starts behind the first 12-byte RIFF header, so a result of 0 can only mean that no
  // continuation was found.
  for (std::size_t i = 12; i + 12 <= both.size(); ++i)
    if (std::memcmp(&both[i], "RIFF", 4) == 0 && std::memcmp(&both[i + 8], "AVIX", 4) == 0) avix = i;
  ASSERT_NE(avix, 0u);
  first.insert(first.end(), both.begin() + std::ptrdiff_t(avix), both.end());
  OpenedAvi a(first);
  ASSERT_NE(a.frames, nullptr);
  // Three frames in the first part, two more in the continuation.
  EXPECT_EQ(AVIStreamLength(a.video), 5);
  // Positions 0 to 2 come from the first part, and 3 and 4 are frames 1 and 2 of the other file,
  // so the last position shows picture 2.
  EXPECT_EQ(dib_pixels(a.frame(4)), expected_picture(2));
}

TEST(AviReaderInfo, RecordFieldsComeFromTheHeadersAndTheIndex) {
  AviPlan s = three_frames_with_sound();
  s.streams[0].scale = 2;
  s.streams[0].rate = 25;
  s.streams[0].length = 99;  // the header lies; the index holds three frames
  // The rectangle is stored as left, top, right, bottom. The negative top checks that the fields
  // are read as signed numbers.
  s.streams[0].rect[0] = 1;
  s.streams[0].rect[1] = -2;
  OpenedAvi a(build_avi(s));
  AVISTREAMINFOA v = a.info(a.video);
  EXPECT_EQ(v.fccType, streamtypeVIDEO);
  EXPECT_EQ(v.dwScale, 2u);
  EXPECT_EQ(v.dwRate, 25u);
  EXPECT_EQ(v.dwStart, 0u);
  EXPECT_EQ(v.dwLength, 3u);
  EXPECT_EQ(v.dwSampleSize, 0u);
  EXPECT_EQ(v.rcFrame.left, 1);
  EXPECT_EQ(v.rcFrame.top, -2);
  EXPECT_EQ(v.rcFrame.right, kW);
  EXPECT_EQ(v.rcFrame.bottom, kH);
  EXPECT_STREQ(v.szName, "dancer");
  // The record's byte layout as readers of the raw record see it.
  const auto* raw = reinterpret_cast<const std::uint8_t*>(&v);
  // Fixed offsets catch a change in packing or field order that the named fields would hide: the
  // rectangle starts at byte 52, so its right edge is at 52 + 8 = 60.
  DWORD scale, rate, length;
  LONG right;
  std::memcpy(&scale, raw + 20, 4);
  std::memcpy(&rate, raw + 24, 4);
  std::memcpy(&length, raw + 32, 4);
  std::memcpy(&right, raw + 60, 4);
  EXPECT_EQ(scale, 2u);
  EXPECT_EQ(rate, 25u);
  EXPECT_EQ(length, 3u);
  EXPECT_EQ(right, kW);

  AVISTREAMINFOA au = a.info(a.audio);
  EXPECT_EQ(au.fccType, streamtypeAUDIO);
  EXPECT_EQ(au.dwSampleSize, 1u);
  EXPECT_EQ(au.dwLength, 9u);
  DWORD sample_size;
  std::memcpy(&sample_size, reinterpret_cast<const std::uint8_t*>(&au) + 48, 4);
  EXPECT_EQ(sample_size, 1u);

  // A partial record gets only its first bytes.
  AVISTREAMINFOA part;
  // The fill marks bytes that the call leaves alone. With a size of 24 the copy ends just after
  // dwScale (bytes 20 to 23), so dwStart at byte 28 must keep the fill.
  std::memset(&part, 0xEE, sizeof part);
  EXPECT_EQ(AVIStreamInfo(a.video, &part, 24), AVIERR_OK);
  EXPECT_EQ(part.dwScale, 2u);
  EXPECT_EQ(part.dwStart, 0xEEEEEEEEu);
}

TEST(AviReaderInfo, EmptyFrameRectangleIsTakenFromTheFormat) {
  for (bool short_strh : {false, true}) {
    AviPlan s = three_frames_with_sound();
    // Right and bottom of zero make the rectangle empty, so the 3 x 2 size has to come from the
    // bitmap header, with either form of stream header.
    s.streams[0].rect[2] = s.streams[0].rect[3] = 0;
    s.streams[0].short_strh = short_strh;
    OpenedAvi a(build_avi(s));
    AVISTREAMINFOA v = a.info(a.video);
    EXPECT_EQ(v.rcFrame.left, 0);
    EXPECT_EQ(v.rcFrame.right, kW) << short_strh;
    EXPECT_EQ(v.rcFrame.bottom, kH) << short_strh;
  }
}

TEST(AviReaderStreams, StreamsByTypeAndNumber) {
  AviPlan s = three_frames_with_sound();
  s.streams.erase(s.streams.begin() + 1);
  // The chunks are replaced too, since the old list still holds sound for the stream just removed.
  s.movi = {{0, "dc", raw8_frame(0)}};
  Bytes avi = build_avi(s);
  PAVIFILE f = nullptr;
  ASSERT_EQ(AVIFileOpenMemory(&f, avi.data(), avi.size()), AVIERR_OK);
  // A non-null start value proves that a failed lookup clears the caller's pointer.
  PAVISTREAM st = reinterpret_cast<PAVISTREAM>(1);
  EXPECT_EQ(AVIFileGetStream(f, &st, streamtypeAUDIO, 0), AVIERR_NODATA);
  EXPECT_EQ(st, nullptr);
  EXPECT_EQ(AVIFileGetStream(f, &st, streamtypeVIDEO, 1), AVIERR_NODATA);
  // Type 0 matches a stream of any type, so number 0 is simply the first stream in the file.
  EXPECT_EQ(AVIFileGetStream(f, &st, 0, 0), AVIERR_OK);
  ASSERT_NE(st, nullptr);
  // The stream and a frame source outlive the file handle.
  EXPECT_EQ(AVIFileRelease(f), 0u);
  // Opened after the file handle is gone and used after the stream handle is gone as well, so the
  // frame source has to keep the underlying data alive by itself.
  PGETFRAME g = AVIStreamGetFrameOpen(st, nullptr);
  EXPECT_EQ(AVIStreamRelease(st), 0u);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(dib_pixels(static_cast<const BITMAPINFOHEADER*>(AVIStreamGetFrame(g, 0))),
            expected_picture(0));
  EXPECT_EQ(AVIStreamGetFrameClose(g), AVIERR_OK);
  // The audio stream has no frames.
  OpenedAvi b(build_avi(three_frames_with_sound()));
  EXPECT_EQ(AVIStreamGetFrameOpen(b.audio, nullptr), nullptr);
}

TEST(AviReaderFormat, SizeQueryThenCopy) {
  OpenedAvi a(build_avi(three_frames_with_sound()));
  LONG size = 0;
  // A null buffer asks for the size alone. The value it leaves in size is then the buffer size for
  // the copy below, so the order of the two calls matters.
  ASSERT_EQ(AVIStreamReadFormat(a.audio, 0, nullptr, &size), AVIERR_OK);
  EXPECT_EQ(size, 18);
  WAVEFORMATEX w{};
  ASSERT_EQ(AVIStreamReadFormat(a.audio, 0, &w, &size), AVIERR_OK);
  EXPECT_EQ(w.nSamplesPerSec, 11025u);
  EXPECT_EQ(w.nBlockAlign, 1);
  ASSERT_EQ(AVIStreamReadFormat(a.video, 0, nullptr, &size), AVIERR_OK);
  // The 40-byte header plus 256 colour table entries of 4 bytes, 1064 in all.
  EXPECT_EQ(size, 40 + 256 * 4);
  BITMAPINFOHEADER bi{};
  size = sizeof bi;  // too small for the colour table: the header still arrives
  EXPECT_EQ(AVIStreamReadFormat(a.video, 0, &bi, &size), AVIERR_BUFFERTOOSMALL);
  // After a short copy, size holds the bytes actually written, not the size that would have been
  // needed.
  EXPECT_EQ(size, 40);
  EXPECT_EQ(bi.biWidth, kW);
}

TEST(AviReaderSound, WholeSamplesAcrossOddChunks) {
  AviPlan s = three_frames_with_sound();
  // 16-bit stereo: 4-byte samples in chunks of 6, 10 and 2 bytes (samples cross chunks).
  s.streams[1].format = pcm_format(2, 8000, 16);
  s.streams[1].sample_size = 4;
  Bytes all;
  for (int i = 0; i < 18; ++i) all.push_back(std::uint8_t(i + 1));
  // The three pieces cover bytes 0 to 5, 6 to 15 and 16 to 17. Sample 1 is bytes 4 to 7 and so
  // straddles the first boundary; the last two bytes are half a sample and are not counted.
  s.movi[1].data = Bytes(all.begin(), all.begin() + 6);
  s.movi[3].data = Bytes(all.begin() + 6, all.begin() + 16);
  s.movi[5].data = Bytes(all.begin() + 16, all.end());
  OpenedAvi a(build_avi(s));
  ASSERT_EQ(AVIStreamLength(a.audio), 4);  // 18 bytes hold four whole samples

  // Expected results for a start, a count and a buffer size. A buffer of 9 bytes holds two samples
  // (8 bytes), while one of 3 bytes cannot hold any, which is an error and not an empty success.
  struct Case {
    LONG start, count, buffer;
    HRESULT result;
    LONG samples;
  } cases[] = {
      {0, 4, 64, AVIERR_OK, 4},
      {1, 2, 64, AVIERR_OK, 2},       // bytes 4..11: across the first chunk boundary
      {3, 5, 64, AVIERR_OK, 1},       // only one sample left
      {0, 4, 9, AVIERR_OK, 2},        // as many whole samples as fit
      {0, 4, 3, AVIERR_BUFFERTOOSMALL, 0},
      {4, 1, 64, AVIERR_NODATA, 0},
      {-1, 1, 64, AVIERR_NODATA, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << "+" << c.count << " in " << c.buffer);
    std::uint8_t buf[64];
    std::memset(buf, 0xEE, sizeof buf);
    // Starting at -1 shows that both counts are written on failure too, where they must be 0.
    LONG bytes = -1, samples = -1;
    EXPECT_EQ(AVIStreamRead(a.audio, c.start, c.count, buf, c.buffer, &bytes, &samples), c.result);
    EXPECT_EQ(samples, c.samples);
    EXPECT_EQ(bytes, c.samples * 4);
    for (LONG i = 0; i < bytes; ++i) EXPECT_EQ(buf[i], all[std::size_t(c.start * 4 + i)]);
    // The byte after the last one reported must still hold the fill, so the read wrote no partial
    // sample there. The largest read is 16 bytes, which keeps this index inside the buffer.
    EXPECT_EQ(buf[bytes], 0xEE);
  }
  LONG bytes = 0, samples = 0;
  // With no buffer the call reports what a read would give: ten samples asked for from position 1
  // are cut to the three that remain, 12 bytes.
  EXPECT_EQ(AVIStreamRead(a.audio, 1, 10, nullptr, 0, &bytes, &samples), AVIERR_OK);
  EXPECT_EQ(samples, 3);
  EXPECT_EQ(bytes, 12);

  // Video chunks read as samples of their own size.
  std::uint8_t frame[16];
  EXPECT_EQ(AVIStreamRead(a.video, 1, 1, frame, sizeof frame, &bytes, &samples), AVIERR_OK);
  EXPECT_EQ(samples, 1);
  EXPECT_EQ(Bytes(frame, frame + bytes), raw8_frame(1));
}

TEST(AviReaderTime, ConversionsRoundDownAndClamp) {
  AviPlan s = three_frames_with_sound();
  s.streams[1].rate = 22050;
  s.streams[1].format = pcm_format(1, 22050, 8);
  OpenedAvi a(build_avi(s));
  // At 15 frames a second, frame 1 is at 66.67 ms and reports 66, yet 66 ms is still frame 0
  // (0.99) and 67 ms is frame 1, so a round trip can lose a frame. Times past the end clamp to the
  // length: 1 ms of sound is 22 samples but gives 9. Samples past the end are not clamped when
  // turned into times: frame 15 of a three-frame clip gives 1000. Negative input and a null stream
  // give -1.
  struct Case {
    PAVISTREAM stream;
    bool to_time;
    LONG in, out;
  } cases[] = {
      {a.video, true, 0, 0},       {a.video, true, 1, 66},     {a.video, true, 2, 133},
      {a.video, true, 15, 1000},   {a.video, true, -1, -1},    {a.video, false, 66, 0},
      {a.video, false, 67, 1},     {a.video, false, 134, 2},   {a.video, false, 100000, 3},
      {a.audio, false, 0, 0},      {a.audio, false, 1, 9},     {a.audio, true, 22050, 1000},
      {a.audio, false, 10000, 9},  {a.audio, false, -5, -1},   {nullptr, true, 1, -1},
  };
  for (const Case& c : cases) {
    LONG got = c.to_time ? AVIStreamSampleToTime(c.stream, c.in) : AVIStreamTimeToSample(c.stream, c.in);
    EXPECT_EQ(got, c.out) << (c.to_time ? "to time " : "to sample ") << c.in;
  }
  AviPlan z = three_frames_with_sound();
  // A rate of zero leaves no usable time scale, so both directions must answer -1 and must not
  // divide by it.
  z.streams[0].rate = 0;
  OpenedAvi b(build_avi(z));
  EXPECT_EQ(AVIStreamSampleToTime(b.video, 1), -1);
  EXPECT_EQ(AVIStreamTimeToSample(b.video, 1), -1);
}

TEST(AviReaderOpen, ByNameWithCaseFallbackAndErrors) {
  // The process id in the name keeps test processes that run at the same time out of each other's
  // files.
  auto dir = std::filesystem::path(testing::TempDir()) /
             ("avifile_open_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  Bytes avi = build_avi(three_frames_with_sound());
  // The stream is a temporary, so it is flushed and closed at the end of the statement, before the
  // file is opened for reading below.
  std::ofstream(dir / "Quba.avi", std::ios::binary)
      .write(reinterpret_cast<const char*>(avi.data()), std::streamsize(avi.size()));
  std::ofstream(dir / "text.avi") << "not a RIFF file at all";

  // The second row differs from the file on disk only in letter case and must still open. A
  // directory and an empty name fail like a missing file, while a file that is there but is not
  // RIFF reports a bad format.
  struct Case {
    std::string path;
    UINT mode;
    HRESULT result;
  } cases[] = {
      {(dir / "Quba.avi").string(), OF_READ, AVIERR_OK},
      {(dir / "quba.AVI").string(), OF_READ, AVIERR_OK},
      {(dir / "missing.avi").string(), OF_READ, AVIERR_FILEOPEN},
      {dir.string(), OF_READ, AVIERR_FILEOPEN},
      {(dir / "text.avi").string(), OF_READ, AVIERR_BADFORMAT},
      {(dir / "Quba.avi").string(), 0x0001, AVIERR_READONLY},
      {"", OF_READ, AVIERR_FILEOPEN},
  };
  for (const Case& c : cases) {
    // A failed open must overwrite this marker with null; otherwise the release below would be
    // handed a pointer to nothing.
    PAVIFILE f = reinterpret_cast<PAVIFILE>(1);
    EXPECT_EQ(AVIFileOpen(&f, c.path.c_str(), c.mode, nullptr), c.result) << c.path;
    EXPECT_EQ(f != nullptr, c.result == AVIERR_OK) << c.path;
    AVIFileRelease(f);
  }
  std::filesystem::remove_all(dir);
}

TEST(AviReaderNullHandles, FailQuietly) {
  AVISTREAMINFOA i{};
  LONG n = 0;
  PAVISTREAM s = nullptr;
  EXPECT_EQ(AVIFileGetStream(nullptr, &s, streamtypeVIDEO, 0), AVIERR_BADHANDLE);
  EXPECT_EQ(AVIStreamInfo(nullptr, &i, sizeof i), AVIERR_BADHANDLE);
  EXPECT_EQ(AVIStreamReadFormat(nullptr, 0, nullptr, &n), AVIERR_BADHANDLE);
  EXPECT_EQ(AVIStreamRead(nullptr, 0, 1, nullptr, 0, &n, nullptr), AVIERR_BADHANDLE);
  EXPECT_EQ(AVIStreamGetFrameOpen(nullptr, nullptr), nullptr);
  EXPECT_EQ(AVIStreamGetFrame(nullptr, 0), nullptr);
  // Start and length have no way to report an error, so a null stream looks like an empty one
  // starting at 0.
  EXPECT_EQ(AVIStreamStart(nullptr), 0);
  EXPECT_EQ(AVIStreamLength(nullptr), 0);
  EXPECT_EQ(AVIFileRelease(nullptr), 0u);
  EXPECT_EQ(AVIStreamRelease(nullptr), 0u);
}

// --- malformed files -------------------------------------------------------------------

std::size_t find(const Bytes& b, const char* tag, std::size_t from = 0) {
  // Written as i + 4 <= size because size - 4 would wrap around for a buffer shorter than four
  // bytes.
  for (std::size_t i = from; i + 4 <= b.size(); ++i)
    if (std::memcmp(&b[i], tag, 4) == 0) return i;
  // A missing tag fails the test but does not stop it; callers go on with offset 0, which is the
  // file's own RIFF tag.
  ADD_FAILURE() << "no " << tag;
  return 0;
}
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
  // Lowest byte first, as RIFF stores numbers. The caller must make sure that four bytes exist at
  // the offset.
  for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (8 * i));
}

// From strictest to loosest: Frames requires frame 0 to be correct, and NoFrameSource requires
// that no frame source is given. Opens asks only that the file opens and survives the calls at the
// end of the loop, and NotOpened also requires AVIERR_BADFORMAT.
enum class Expect { NotOpened, NoFrameSource, Frames, Opens };

TEST(AviReaderMalformed, TableOfDamagedFiles) {
  const Bytes good = build_avi(three_frames_with_sound());
  const Bytes odml = build_avi(three_frames_with_sound(IndexKind::OpenDmlAvix));
  const std::size_t strf = find(good, "strf");
  // Skips the chunk's tag and size, so fmt is the first byte of the video's BITMAPINFOHEADER:
  // width at +4, height at +8, bit depth at +14 and colour count at +32.
  const std::size_t fmt = strf + 8;
  struct Case {
    const char* name;
    Bytes avi;
    Expect expect;
  };
  std::vector<Case> cases;
  // Each case edits its own copy of the base file, so damage does not carry over from one case to
  // the next.
  auto with = [&](const char* name, const Bytes& base, Expect e, auto edit) {
    Bytes b = base;
    edit(b);
    cases.push_back({name, b, e});
  };
  cases.push_back({"empty", {}, Expect::NotOpened});
  // One byte short of the 12 that hold the RIFF tag, the size and the form type.
  cases.push_back({"eleven bytes", Bytes(good.begin(), good.begin() + 11), Expect::NotOpened});
  with("RIFX", good, Expect::NotOpened, [](Bytes& b) { b[3] = 'X'; });
  with("WAVE form", good, Expect::NotOpened, [](Bytes& b) { std::memcpy(&b[8], "WAVE", 4); });
  with("no strh", good, Expect::NotOpened, [&](Bytes& b) {
    // The two equal lines rename two different tags: once the first 'strh' is gone, the search
    // finds that of the sound stream.
    std::memcpy(&b[find(b, "strh")], "strx", 4);
    std::memcpy(&b[find(b, "strh")], "strx", 4);
  });
  with("RIFF size huge", good, Expect::Frames, [](Bytes& b) { put32(b, 4, 0xFFFFFFFF); });
  with("RIFF size zero", good, Expect::Frames, [](Bytes& b) { put32(b, 4, 0); });
  with("hdrl size huge", good, Expect::Frames, [&](Bytes& b) { put32(b, find(b, "LIST") + 4, 0xFFFFFFF0); });
  with("strf size huge", good, Expect::Frames, [&](Bytes& b) { put32(b, strf + 4, 0x7FFFFFF0); });
  with("width huge", good, Expect::NoFrameSource, [&](Bytes& b) { put32(b, fmt + 4, 0x7FFFFFFF); });
  with("width negative", good, Expect::NoFrameSource, [&](Bytes& b) { put32(b, fmt + 4, 0xFFFFFFFD); });
  // This height has no positive counterpart in 32 bits, so negating it to handle a top-down
  // picture would overflow.
  with("height INT_MIN", good, Expect::NoFrameSource, [&](Bytes& b) { put32(b, fmt + 8, 0x80000000); });
  // Each side on its own is accepted elsewhere (a 32768 x 1 picture plays); it is the product,
  // 2^30 pixels, that must be refused.
  with("32768 x 32768 canvas too big", good, Expect::NoFrameSource, [&](Bytes& b) {
    put32(b, fmt + 4, 32768);
    put32(b, fmt + 8, 32768);
  });
  with("7 bits per pixel", good, Expect::NoFrameSource, [&](Bytes& b) { b[fmt + 14] = 7; });
  with("header size 12", good, Expect::NoFrameSource, [&](Bytes& b) { put32(b, fmt, 12); });
  with("header size huge", good, Expect::Opens, [&](Bytes& b) { put32(b, fmt, 0xFFFFFF00); });
  with("colour count huge", good, Expect::Frames, [&](Bytes& b) { put32(b, fmt + 32, 0xFFFFFFFF); });
  // An idx1 entry is 16 bytes: tag, flags, offset, size. Behind the 8-byte chunk header the first
  // entry has its offset at +8 and its size at +12, and that entry belongs to frame 0.
  with("idx1 entry size huge", good, Expect::Opens, [&](Bytes& b) { put32(b, find(b, "idx1") + 8 + 12, 0xFFFFFFF0); });
  with("idx1 entry offset huge", good, Expect::Frames, [&](Bytes& b) { put32(b, find(b, "idx1") + 8 + 8, 0xFFFFFFF0); });
  with("idx1 size huge", good, Expect::Frames, [&](Bytes& b) { put32(b, find(b, "idx1") + 4, 0xFFFFFFF0); });
  with("movi size huge", good, Expect::Frames, [&](Bytes& b) { put32(b, find(b, "movi") - 4, 0xFFFFFFF0); });
  with("frame chunk size huge, no index", build_avi(three_frames_with_sound(IndexKind::None)), Expect::Opens,
       [&](Bytes& b) { put32(b, find(b, "00dc") + 4, 0xFFFFFFF0); });
  with("super index loops", odml, Expect::Frames, [&](Bytes& b) {
    // Now at the index data, where a 24-byte header comes before slots of 16 bytes, each starting
    // with a 64-bit file offset. The slots are therefore at +24 and +40.
    std::size_t indx = find(b, "indx") + 8;
    std::memcpy(&b[indx + 40], &b[indx + 24], 8);  // both slots name the first ix00
  });
  with("super index points at itself", odml, Expect::Frames, [&](Bytes& b) {
    std::size_t indx = find(b, "indx");
    // Only the low half of the 64-bit offset is written; the high half is already zero in a file
    // this small.
    put32(b, indx + 8 + 24, std::uint32_t(indx));
  });
  with("super index count huge", odml, Expect::Frames, [&](Bytes& b) { put32(b, find(b, "indx") + 12, 0xFFFFFFFF); });
  with("standard index count huge", odml, Expect::Frames, [&](Bytes& b) { put32(b, find(b, "ix00") + 12, 0x7FFFFFFF); });
  with("standard index base huge", odml, Expect::Opens, [&](Bytes& b) {
    std::size_t ix = find(b, "ix00");
    // The base is a 64-bit number at +12, set here to 16 below the point where it wraps, so adding
    // an entry's offset of 16 or more overflows to a small, plausible position.
    put32(b, ix + 8 + 12, 0xFFFFFFF0);
    put32(b, ix + 8 + 16, 0xFFFFFFFF);
  });
  with("AVIX size huge", odml, Expect::Frames, [&](Bytes& b) { put32(b, find(b, "AVIX") - 4, 0xFFFFFFF0); });
  {
    // 150 stream lists: only the first hundred count, the video one still works.
    AviPlan s = three_frames_with_sound();
    // The added streams copy the sound header but own no chunks, since the movi list still names
    // only streams 0 and 1.
    for (int i = 0; i < 148; ++i) s.streams.push_back(s.streams[1]);
    cases.push_back({"150 streams", build_avi(s), Expect::Frames});
  }
  {
    // 'LIST rec ' nested 2000 deep around the frames.
    AviPlan s = three_frames_with_sound(IndexKind::None);
    Bytes good_none = build_avi(s);
    RiffWriter deep;
    std::vector<std::size_t> open;
    for (int i = 0; i < 2000; ++i) open.push_back(deep.open("LIST", "rec "));
    // The buried frame is a copy of frame 0, and the original frames follow the nest. Position 0
    // thus shows the same picture whether the reader goes all the way down or gives up on the
    // nest.
    deep.chunk(fcc("00dc"), raw8_frame(0));
    // Lists are closed from the innermost outwards, because the size of an outer list includes
    // everything inside it.
    while (!open.empty()) { deep.close(open.back()); open.pop_back(); }
    Bytes b = good_none;
    std::size_t movi = find(b, "movi");
    b.insert(b.begin() + std::ptrdiff_t(movi + 4), deep.b.begin(), deep.b.end());
    // Both sizes are set after the insertion. The list size counts from the 'movi' tag to the end
    // of the file, as no index follows; the RIFF size leaves out its own 8-byte header.
    put32(b, movi - 4, std::uint32_t(b.size() - movi));
    put32(b, 4, std::uint32_t(b.size() - 8));
    cases.push_back({"rec lists nested 2000 deep", b, Expect::Frames});
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenedAvi a(c.avi);
    EXPECT_EQ(a.file != nullptr, c.expect != Expect::NotOpened);
    if (c.expect == Expect::NotOpened) {
      EXPECT_EQ(a.open_result, AVIERR_BADFORMAT);
      continue;
    }
    if (c.expect == Expect::NoFrameSource) {
      EXPECT_EQ(a.frames, nullptr);
    }
    if (c.expect == Expect::Frames) {
      // This ends the whole test, not just the case, so cases further down the table do not run
      // after a failure here.
      ASSERT_NE(a.frames, nullptr);
      EXPECT_EQ(dib_pixels(a.frame(0)), expected_picture(0));
    }
    // Whatever opened must answer every call without harm.
    LONG n = AVIStreamLength(a.video);
    // Tries one position before the start and one past the end. The limit of 64 keeps the loop
    // short when damage yields a huge length.
    for (LONG k = -1; k <= n && k < 64; ++k) (void)a.frame(k);
    std::uint8_t buf[64];
    // Zero to begin with, so the check below also holds for a file without a sound stream.
    LONG bytes = 0, samples = 0;
    if (a.audio) AVIStreamRead(a.audio, 0, 64, buf, sizeof buf, &bytes, &samples);
    EXPECT_LE(bytes, LONG(sizeof buf));
  }
}

// Every prefix of a file (a download or copy cut short) opens once its headers are there,
// and shows exactly the frames whose data arrived; the others are nil.
TEST(AviReaderMalformed, EveryTruncationShowsOnlyCompleteFrames) {
  for (IndexKind kind : {IndexKind::Relative, IndexKind::OpenDmlAvix}) {
    const Bytes good = build_avi(three_frames_with_sound(kind));
    // Frame chunks: '00dc' with the frame's size (index chunks name '00dc' too).
    std::vector<std::size_t> frame_end;
    const std::uint8_t eight[4] = {8, 0, 0, 0};
    for (std::size_t at = find(good, "movi"); (at = find(good, "00dc", at + 1)) != 0;) {
      // 8 bytes of chunk header plus 8 of picture. In an idx1 entry the tag is followed by flags
      // and not by a size, so the comparison with 8 passes over it.
      if (std::memcmp(&good[at + 4], eight, 4) == 0) frame_end.push_back(at + 16);
      // Stops before the search runs out, because a search that finds nothing records a test
      // failure.
      if (frame_end.size() == 3) break;
    }
    ASSERT_EQ(frame_end.size(), 3u);
    // Includes both the empty file and the complete one.
    for (std::size_t len = 0; len <= good.size(); ++len) {
      SCOPED_TRACE(testing::Message() << "kind " << int(kind) << " length " << len);
      OpenedAvi a(Bytes(good.begin(), good.begin() + std::ptrdiff_t(len)));
      if (len >= frame_end[0]) {
        ASSERT_NE(a.frames, nullptr);
      }
      for (int k = 0; k < 3; ++k) {
        // A null frame must give an empty picture here, which covers prefixes too short to open at
        // all.
        Picture p = dib_pixels(a.frame(k));
        if (len >= frame_end[std::size_t(k)])
          EXPECT_EQ(p, expected_picture(k)) << "frame " << k;
        else
          EXPECT_TRUE(p.empty()) << "frame " << k;
      }
    }
  }
}

// Random byte damage anywhere in the headers and index never harms the caller.
TEST(AviReaderMalformed, RandomDamageIsSurvived) {
  const Bytes sources[] = {build_avi(three_frames_with_sound()), build_avi(three_frames_with_sound(IndexKind::OpenDmlAvix))};
  // A fixed seed makes each run damage the same bytes, so a failure can be repeated.
  std::mt19937 rng(1234);
  int opened = 0;
  for (const Bytes& good : sources) {
    for (int round = 0; round < 1500; ++round) {
      Bytes b = good;
      int hits = 1 + int(rng() % 4);
      // The right side of an assignment is evaluated first since C++17, so the new value is drawn
      // before the position. Splitting this line the other way round would change every file that
      // follows.
      for (int h = 0; h < hits; ++h) b[rng() % b.size()] = std::uint8_t(rng());
      OpenedAvi a(b);
      opened += a.file != nullptr;
      for (LONG k = 0; k < 4; ++k) {
        const BITMAPINFOHEADER* bi = a.frame(k);
        if (bi) {
          // Whatever the damaged header says, a frame handed out has a plain 40-byte header and a
          // positive height, so callers need not deal with top-down pictures.
          EXPECT_EQ(bi->biSize, 40u);
          EXPECT_GT(bi->biWidth, 0);
          EXPECT_GT(bi->biHeight, 0);
        }
      }
    }
  }
  // Out of 3000 damaged files. Without this check the test would pass even if the reader refused
  // them all and no frame was ever looked at.
  EXPECT_GT(opened, 1000);  // most damage leaves a readable file
}

}  // namespace
}  // namespace quba::test
