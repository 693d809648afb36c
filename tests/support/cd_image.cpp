/*
 * Builds disc images in memory as raw 2352-byte sectors, then writes each as a BIN with a CUE
 * sheet that names it by bare file name, so the two must stay in one folder. The path a builder
 * returns can go to put_in_drive as the target. The output folder must already exist, since
 * opening a stream creates none, and older files of the same name are overwritten.
 */
#include "support/cd_image.h"

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace quba::test {

double tone_of_track(int track) { return 300.0 + 100.0 * track; }

namespace {
void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}
// 75 sectors make a second: sector 1000 gives 13 seconds and 25 left over, so "00:13:25".
std::string msf(int sector) {
  char b[16];
  std::snprintf(b, sizeof b, "%02d:%02d:%02d", sector / 75 / 60, sector / 75 % 60, sector % 75);
  return b;
}
}  // namespace

std::string make_audio_cd(const std::string& dir, const std::string& name, int tracks, double seconds_per_track) {
  const int sectors = int(std::lround(seconds_per_track * 75));
  std::string bin, cue = "FILE \"" + name + ".bin\" BINARY\n";
  for (int t = 1; t <= tracks; ++t) {
    char line[64];
    std::snprintf(line, sizeof line, "  TRACK %02d AUDIO\n    INDEX 01 %s\n", t, msf((t - 1) * sectors).c_str());
    cue += line;
    const double f = tone_of_track(t);
    // 588 stereo frames of 4 bytes fill one 2352-byte sector (44100 / 75), so each track ends on a
    // sector boundary and the INDEX times stay exact.
    for (int i = 0; i < sectors * 588; ++i) {
      const auto v = int16_t(std::lround(16384.0 * std::sin(2 * M_PI * f * i / 44100.0)));
      const char s[4] = {char(v & 0xFF), char(v >> 8 & 0xFF), char(v & 0xFF), char(v >> 8 & 0xFF)};
      bin.append(s, 4);
    }
  }
  write_file(dir + "/" + name + ".bin", bin);
  write_file(dir + "/" + name + ".cue", cue);
  return dir + "/" + name + ".cue";
}

std::string make_data_cd(const std::string& dir, const std::string& name, const std::string& label) {
  // Raw MODE1 sectors: sync, header, 2048 bytes of data, error codes (left zero).
  constexpr int kSectors = 40;
  std::string bin(size_t(2352) * kSectors, '\0');
  for (int s = 0; s < kSectors; ++s) {
    char* sector = &bin[size_t(2352) * s];
    // Bytes 0 and 11 of the sync pattern stay zero from the fill.
    std::memset(sector + 1, 0xFF, 10);
    // Header addresses count from 00:02:00, 150 sectors ahead of the image's first; sector 16
    // becomes 166, stored as BCD 00 02 16.
    const int address = s + 150;
    auto bcd = [](int v) { return char(v / 10 << 4 | v % 10); };
    sector[12] = bcd(address / 75 / 60);
    sector[13] = bcd(address / 75 % 60);
    sector[14] = bcd(address % 75);
    sector[15] = 1;
  }
  // Volume descriptors start at sector 16; the extra 16 bytes skip sync and header.
  char* pvd = &bin[size_t(2352) * 16 + 16];
  pvd[0] = 1;
  std::memcpy(pvd + 1, "CD001", 5);
  pvd[6] = 1;
  // The label field is padded with spaces, and a longer label is cut at 32 bytes.
  std::memset(pvd + 40, ' ', 32);
  std::memcpy(pvd + 40, label.data(), std::min<size_t>(32, label.size()));
  char* end = &bin[size_t(2352) * 17 + 16];
  end[0] = char(255);  // set terminator
  std::memcpy(end + 1, "CD001", 5);
  write_file(dir + "/" + name + ".bin", bin);
  write_file(dir + "/" + name + ".cue", "FILE \"" + name + ".bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
  return dir + "/" + name + ".cue";
}

void put_in_drive(char letter, const std::string& target) {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (!config) throw std::runtime_error("XDG_CONFIG_HOME not set");
  const std::filesystem::path folder = std::filesystem::path(config) / "quba" / "drives";
  std::filesystem::create_directories(folder);
  const std::filesystem::path link = folder / (std::string(1, letter) + ":");
  // create_symlink throws if the name exists, so an earlier link goes first; ec lets a missing one
  // pass.
  std::error_code ec;
  std::filesystem::remove(link, ec);
  std::filesystem::create_symlink(target, link);
}

}  // namespace quba::test
