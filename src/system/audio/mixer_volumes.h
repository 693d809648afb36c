// The volume words of the sound devices, kept per user across processes like a sound
// card's mixer settings: a small text file of this layer's own,
// $XDG_STATE_HOME/quba/mixer (default ~/.local/state/quba/mixer), one "name=XXXXXXXX" line
// per device that was ever set. Read at first use and again whenever the file changes
// (another process set a volume); every set rewrites it atomically (temporary file in the
// same folder, fsync, rename) under an advisory lock, merged with what is on disk.
// A device never set reports full volume on both channels, 0xFFFFFFFF, as a freshly
// installed sound card's mixer does. Lines that cannot be read are ignored.
#pragma once

#include <array>
#include <ctime>
#include <string>
#include <sys/types.h>

#include "system/base/wintypes.h"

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
  void set(VolumeId id, DWORD volume);
  // The word as last read or set, without touching the file (for the mixer thread).
  DWORD cached(VolumeId id) const { return words_[size_t(id)]; }

 private:
  void reload_if_changed();
  void read_file();

  std::string path_;
  std::array<DWORD, kVolumeCount> words_;
  // Identity of the file as last read: a change of any means another writer.
  bool seen_ = false;
  ino_t inode_ = 0;
  std::timespec mtime_{};
  off_t size_ = -1;
};

}  // namespace quba::audio
