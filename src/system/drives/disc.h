// A compact disc in a drive: its table of contents and its sectors, read through libcdio
// from an optical drive or from a CUE/BIN image. Internal to src/system (the cdaudio MCI
// device and the volume information read it).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "system/drives/drives.h"

typedef struct _CdIo CdIo_t;
struct cdrom_drive_s;
struct cdrom_paranoia_s;

namespace quba::drives {

constexpr int kFramesPerSector = 588;  // 2352 bytes of 16-bit stereo
constexpr int kSectorsPerSecond = 75;

struct Track {
  int number;       // 1-based, as on the disc
  bool audio;
  int32_t start;    // first sector (LSN)
  int32_t end;      // one past the last sector
};

struct CdioLibrary;

class Disc {
 public:
  // Null with a short reason when the drive holds no readable disc.
  static std::unique_ptr<Disc> open(const Place& place, std::string* why = nullptr);
  ~Disc();

  const std::vector<Track>& tracks() const { return tracks_; }
  bool all_audio() const;
  // Stable for a disc: made from its table of contents.
  uint32_t serial() const;
  // The ISO 9660 volume identifier of a data disc's first data track ("" when none).
  std::string data_label();

  // Reads `count` audio sectors from `lsn` as interleaved 16-bit stereo, little endian
  // host order. False on a read error (a disc or image gone, a bad sector).
  bool read_audio(int32_t lsn, int count, int16_t* out);

 private:
  Disc() = default;
  const CdioLibrary* cd_ = nullptr;  // libcdio's functions (cdio_library.h)
  CdIo_t* cdio_ = nullptr;
  cdrom_drive_s* drive_ = nullptr;         // paranoia, on optical drives only
  cdrom_paranoia_s* paranoia_ = nullptr;
  int32_t paranoia_at_ = -1;               // next sector paranoia will read
  std::vector<Track> tracks_;
};

}  // namespace quba::drives
