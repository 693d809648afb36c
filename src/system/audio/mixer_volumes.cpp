#include "system/audio/mixer_volumes.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace quba::audio {
namespace {

constexpr const char* kNames[kVolumeCount] = {"waveout0", "midiout0", "aux0.line",
                                              "aux1.cdaudio", "aux2.synth", "aux3.pcspeaker"};

// The file holds six short lines; anything much larger is not ours.
constexpr std::uint64_t kMaxFileSize = 64 * 1024;
// How long a set waits for another process's write before it keeps the word to itself.
constexpr std::chrono::milliseconds kLockWait{5000};

bool parse_file(const std::string& text, std::array<std::optional<DWORD>, kVolumeCount>& words) {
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
  for (auto& w : words_) w.store(kDefaultVolume);
  std::lock_guard lock(file_mutex_);
  reload_if_changed();
}

std::string MixerVolumes::default_path() {
  // Without any home, the root's place for it.
  std::string base = kernel::xdg_directory("XDG_STATE_HOME", ".local/state");
  if (base.empty()) base = "/.local/state";
  return base + "/quba/mixer";
}

void MixerVolumes::reload_if_changed() {
  const auto stamp = kernel::file_stamp(path_);
  if (!stamp || stamp == stamp_) return;  // never written, or nobody else wrote: keep ours
  stamp_ = stamp;
  const auto text = kernel::read_file(path_, kMaxFileSize, kernel::NameMatch::exact);
  if (!text) {
    on_disk_.fill(std::nullopt);
    return;
  }
  note_on_disk(*text);
  for (int i = 0; i < kVolumeCount; ++i) words_[size_t(i)].store(on_disk_[size_t(i)].value_or(kDefaultVolume));
}

void MixerVolumes::note_on_disk(const std::string& text) {
  on_disk_.fill(std::nullopt);
  parse_file(text, on_disk_);
}

DWORD MixerVolumes::get(VolumeId id) {
  std::lock_guard lock(file_mutex_);
  reload_if_changed();
  return cached(id);
}

void MixerVolumes::set_persist_hook(std::function<void()> hook) {
  std::lock_guard lock(file_mutex_);
  persist_hook_ = std::move(hook);
}

void MixerVolumes::set(VolumeId id, DWORD volume) {
  words_[size_t(id)].store(volume);
  std::lock_guard lock(file_mutex_);
  if (persist_hook_) persist_hook_();
  // The file holds this word already and nobody has written it since.
  if (stamp_ && kernel::file_stamp(path_) == stamp_ && on_disk_[size_t(id)] == volume) return;
  // On any failure below the volume still holds for this process.
  if (!kernel::make_directories(kernel::folder_of(path_), 0700)) return;
  // Serialise writers of all processes; merge with what the others wrote.
  const auto file_lock = kernel::FileLock::acquire(path_ + ".lock", kLockWait);
  if (!file_lock) return;
  kernel::remove_stale_temporaries(path_);  // of a writer killed mid-write
  reload_if_changed();
  words_[size_t(id)].store(volume);

  std::string text;
  for (int i = 0; i < kVolumeCount; ++i) {
    char line[48];
    std::snprintf(line, sizeof line, "%s=%08X\n", kNames[i], unsigned(cached(VolumeId(i))));
    text += line;
  }
  if (kernel::replace_file(path_, text, 0600)) {
    stamp_ = kernel::file_stamp(path_);  // our own write is no news
    note_on_disk(text);
  }
}

}  // namespace quba::audio
