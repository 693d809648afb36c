#include "system/audio/mixer_volumes.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace quba::audio {
namespace {

constexpr const char* kNames[kVolumeCount] = {"waveout0", "midiout0", "aux0.line",
                                              "aux1.cdaudio", "aux2.synth", "aux3.pcspeaker"};

bool make_dirs(const std::string& dir) {
  if (dir.empty()) return false;
  size_t pos = 0;
  while ((pos = dir.find('/', pos + 1)) != std::string::npos) {
    ::mkdir(dir.substr(0, pos).c_str(), 0700);
  }
  return ::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

std::string folder_of(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

bool parse_file(const std::string& text, std::array<DWORD, kVolumeCount>& words) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string name = line.substr(0, eq);
    const std::string value = line.substr(eq + 1);
    char* end = nullptr;
    errno = 0;
    const unsigned long v = std::strtoul(value.c_str(), &end, 16);
    if (errno != 0 || end == value.c_str() || *end != '\0' || v > 0xFFFFFFFFul) continue;
    for (int i = 0; i < kVolumeCount; ++i) {
      if (name == kNames[i]) words[size_t(i)] = DWORD(v);
    }
  }
  return true;
}

}  // namespace

StereoGain gain_of(DWORD volume) {
  return {float(volume & 0xFFFF) / 65535.0f, float(volume >> 16) / 65535.0f};
}

MixerVolumes::MixerVolumes(std::string path) : path_(std::move(path)) {
  words_.fill(kDefaultVolume);
  reload_if_changed();
}

std::string MixerVolumes::default_path() {
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state == '/') {
    return std::string(state) + "/quba/mixer";
  }
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : "/tmp") + "/.local/state/quba/mixer";
}

void MixerVolumes::reload_if_changed() {
  struct stat st{};
  if (::stat(path_.c_str(), &st) != 0) return;  // never written: keep what we hold
  if (seen_ && st.st_ino == inode_ && st.st_size == size_ &&
      st.st_mtim.tv_sec == mtime_.tv_sec && st.st_mtim.tv_nsec == mtime_.tv_nsec) {
    return;
  }
  seen_ = true;
  inode_ = st.st_ino;
  size_ = st.st_size;
  mtime_ = st.st_mtim;
  read_file();
}

void MixerVolumes::read_file() {
  std::ifstream in(path_);
  if (!in) return;
  std::stringstream text;
  text << in.rdbuf();
  std::array<DWORD, kVolumeCount> words;
  words.fill(kDefaultVolume);
  parse_file(text.str(), words);
  words_ = words;
}

DWORD MixerVolumes::get(VolumeId id) {
  reload_if_changed();
  return words_[size_t(id)];
}

void MixerVolumes::set(VolumeId id, DWORD volume) {
  const std::string dir = folder_of(path_);
  make_dirs(dir);
  // Serialise writers of all processes; merge with what the others wrote.
  const std::string lock_path = path_ + ".lock";
  const int lock = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock >= 0) ::flock(lock, LOCK_EX);
  reload_if_changed();
  words_[size_t(id)] = volume;

  std::string text;
  for (int i = 0; i < kVolumeCount; ++i) {
    char line[48];
    std::snprintf(line, sizeof line, "%s=%08X\n", kNames[i], unsigned(words_[size_t(i)]));
    text += line;
  }
  const std::string tmp = path_ + ".tmp." + std::to_string(::getpid());
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  bool ok = fd >= 0;
  if (ok) {
    ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
  }
  if (ok && ::rename(tmp.c_str(), path_.c_str()) == 0) {
    struct stat st{};
    if (::stat(path_.c_str(), &st) == 0) {  // our own write is no news
      seen_ = true;
      inode_ = st.st_ino;
      size_ = st.st_size;
      mtime_ = st.st_mtim;
    }
  } else {
    ::unlink(tmp.c_str());  // the volume still holds for this process
  }
  if (lock >= 0) ::close(lock);
}

}  // namespace quba::audio
