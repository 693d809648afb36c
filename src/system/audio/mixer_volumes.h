// The volume words of the sound devices, kept per user across processes like a sound
// card's mixer settings: a small text file of this layer's own,
// $XDG_STATE_HOME/quba/mixer (default ~/.local/state/quba/mixer), one "name=XXXXXXXX" line
// per device that was ever set. Read at first use and again whenever the file changes
// (another process set a volume); every set rewrites it atomically (temporary file in the
// same folder, fsync, rename, fsync of the folder) under an advisory lock, merged with
// what is on disk. A device never set reports full volume on both channels, 0xFFFFFFFF,
// as a freshly installed sound card's mixer does. Lines that cannot be read are ignored.
//
// The words live in memory as atomics: the mixer thread reads them with cached() and
// never waits for the file. get() and set() touch the file on the caller's thread, under
// a lock of their own that the mixer never takes.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "system/base/wintypes.h"
#include "system/kernel/files.h"

namespace quba::audio {

enum class VolumeId { WaveOut, MidiOut, AuxLine, AuxCd, AuxSynth, AuxSpeaker };
constexpr int kVolumeCount = 6;
constexpr DWORD kDefaultVolume = 0xFFFFFFFF;

struct StereoGain {
  float left = 1.0f;
  float right = 1.0f;
};
// Left channel in the low 16 bits, right in the high 16 bits; linear, 0xFFFF = 1.0.
StereoGain gain_of(DWORD volume);

class MixerVolumes {
 public:
  explicit MixerVolumes(std::string path);
  static std::string default_path();

  DWORD get(VolumeId id);  // re-reads the file when another process changed it
  // The word counts at once (cached() returns it); then it is merged into the file,
  // unless the file already holds that word (setting a volume to what it is costs no
  // write, so no wait for the disk).
  void set(VolumeId id, DWORD volume);
  // The word as last read or set, without touching the file or any lock (mixer thread).
  DWORD cached(VolumeId id) const { return words_[size_t(id)].load(std::memory_order_relaxed); }

  // For tests: runs on the setting thread after the word is in memory and before the
  // file is written (a stand-in for a slow disk).
  void set_persist_hook(std::function<void()> hook);

 private:
  void reload_if_changed();  // file_mutex_ held
  void note_on_disk(const std::string& text);  // file_mutex_ held

  const std::string path_;
  std::array<std::atomic<DWORD>, kVolumeCount> words_;
  std::mutex file_mutex_;  // the file, stamp_ and the hook, within this process
  // Identity and change time of the file as last read or written: a change means another
  // writer.
  std::optional<kernel::FileStamp> stamp_;
  // The words the file held at stamp_ (none: no line for that device).
  std::array<std::optional<DWORD>, kVolumeCount> on_disk_;
  std::function<void()> persist_hook_;
};

}  // namespace quba::audio
