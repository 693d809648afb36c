// SoundFont 2 files cut down to the presets a synthesizer needs. Internal to src/system.
//
// FluidSynth builds every preset and instrument zone of a soundfont when it loads one,
// although a song plays a handful. Sf2File reads a file's preset data ("pdta": presets,
// instruments, their zones, sample headers), checks it the way FluidSynth's reader takes
// it, and writes a replacement pdta holding only chosen presets, the instruments they
// use and the samples those use, renumbered. The file's bytes up to the pdta (its INFO
// and its sample data) followed by that replacement are a soundfont FluidSynth reads as
// it would read the whole file, for those presets: the sample offsets stay valid.
//
// Only a file FluidSynth would read the same way whole and cut down is accepted: a file
// its reader would refuse, or take in a way that depends on the presets left out
// (two presets with one bank and program, an instrument or sample reference out of
// range anywhere, indices that do not start at 0), is refused with a reason, so that the
// caller loads it whole. Every check costs linear time in the file's preset data.
#pragma once

#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "system/kernel/files.h"

namespace quba::audio {

// The presets a MIDI stream may select: the program numbers its program changes name and
// the values its bank selects send (controller 0, the MSB, and 32, the LSB). Program 0 is
// always among them: every channel takes it at a reset.
struct PresetNeeds {
  std::bitset<128> programs = 1;
  std::bitset<128> bank_msb, bank_lsb;

  // Notes a channel message (status byte with its channel, two data bytes).
  void add_message(unsigned status, unsigned d1, unsigned d2);
  void add(const PresetNeeds& other);
  bool covers(const PresetNeeds& other) const;
  // Whether a channel may come to ask for preset `bank`:`program`. The synthesizer's
  // bank number is the MSB alone, the LSB alone or MSB * 128 + LSB depending on its bank
  // select mode (which a file's system exclusive may change), starting from 0, or 128 on
  // a drum channel; its fallbacks ask for bank 0 and 128 and program 0. Any bank built
  // from values sent (or those starting values) in any of those ways is included.
  bool may_select(unsigned bank, unsigned program) const;
};

class Sf2File {
 public:
  // Reads and checks the file's layout and preset data. Null with a reason when the file
  // is not one this can cut down (the caller then loads it whole).
  static std::optional<Sf2File> read(const kernel::InputFile& file, std::string& why);

  struct Preset {
    std::uint16_t bank, program;
  };
  const std::vector<Preset>& presets() const { return presets_; }

  // The cut-down file for the presets marked in `chosen` (one flag for each of
  // presets()): `prefix` bytes of the original file (with the RIFF size at bytes 4-7
  // replaced by `riff_size`), then `tail`, the new preset data list.
  struct Subset {
    std::uint64_t prefix = 0;
    std::uint32_t riff_size = 0;
    std::string tail;
  };
  Subset subset(const std::vector<bool>& chosen) const;

 private:
  struct Chunk {
    std::size_t at = 0, count = 0;  // offset of the first record in pdta_, records
  };
  const unsigned char* rec(const Chunk& c, std::size_t i, std::size_t size) const {
    return reinterpret_cast<const unsigned char*>(pdta_.data()) + c.at + i * size;
  }

  std::uint64_t pdta_at_ = 0;  // offset of the pdta LIST chunk in the file
  std::string pdta_;           // the pdta list's contents after its type
  Chunk phdr_, pbag_, pmod_, pgen_, inst_, ibag_, imod_, igen_, shdr_;
  std::vector<Preset> presets_;
};

}  // namespace quba::audio
