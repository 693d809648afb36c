/*
 * Turns an optical drive or a CUE/BIN image into a list of tracks and reads sectors from it.
 * Disc::open records the track bounds and then, for an optical drive, tries to set up paranoia. A
 * failure before that step returns null, and the destructor frees what was already opened; a
 * failure in it only leaves paranoia_ null, and read_audio then reads straight through libcdio, as
 * it does for images.
 */
#include "system/drives/disc.h"

#include <cstring>

#include "system/drives/cdio_library.h"
#include "system/drives/cue_sheet.h"

namespace quba::drives {

std::unique_ptr<Disc> Disc::open(const Place& place, std::string* why) {
  auto fail = [&](const char* reason) -> std::unique_ptr<Disc> {
    if (why) *why = reason;
    return nullptr;
  };
  if (place.kind == Place::Kind::Fixed) return fail("not a CD-ROM drive");
  std::string unloaded;
  const CdioLibrary* cd = Cdio(&unloaded);
  if (!cd) {
    if (why) *why = "libcdio cannot be loaded: " + unloaded;
    return nullptr;
  }
  std::unique_ptr<Disc> disc(new Disc());
  disc->cd_ = cd;
  switch (place.kind) {
    case Place::Kind::Fixed: break;  // answered above
    case Place::Kind::CueImage:
      if (!check_cue_image(place.path)) return fail("no readable CUE/BIN image");
      disc->cdio_ = cd->open(place.path.c_str(), DRIVER_BINCUE);
      break;
    case Place::Kind::OpticalDevice:
      disc->cdio_ = cd->open(place.path.c_str(), DRIVER_DEVICE);
      break;
  }
  if (!disc->cdio_) return fail("no disc in the drive");
  const track_t first = cd->get_first_track_num(disc->cdio_);
  const track_t count = cd->get_num_tracks(disc->cdio_);
  if (first == CDIO_INVALID_TRACK || count == CDIO_INVALID_TRACK || count == 0) return fail("no disc in the drive");
  for (track_t i = 0; i < count; ++i) {
    const track_t t = track_t(first + i);
    Track track{int(t), cd->get_track_format(disc->cdio_, t) == TRACK_FORMAT_AUDIO,
                cd->get_track_lsn(disc->cdio_, t), 0};
    // A track ends where the next begins, and the last at the lead-out: starts 0 and 15000 with
    // lead-out 30000 give ends 15000 and 30000.
    const lsn_t next = i + 1 < count ? cd->get_track_lsn(disc->cdio_, track_t(t + 1))
                                     : cd->get_track_lsn(disc->cdio_, CDIO_CDROM_LEADOUT_TRACK);
    track.end = next;
    if (track.start == CDIO_INVALID_LSN || track.end == CDIO_INVALID_LSN || track.end < track.start) {
      return fail("the disc's table of contents cannot be read");
    }
    disc->tracks_.push_back(track);
  }
  if (place.kind == Place::Kind::OpticalDevice) {
    // A real drive reads through paranoia, which re-reads and lines up jittered sectors.
    disc->drive_ = cd->cddap_identify_cdio(disc->cdio_, CDDA_MESSAGE_FORGETIT, nullptr);
    if (disc->drive_ && cd->cddap_open(disc->drive_) == 0) {
      disc->paranoia_ = cd->paranoia_init(disc->drive_);
      // FULL includes the NEVERSKIP bit, so the XOR clears it and paranoia may give up on a
      // sector.
      if (disc->paranoia_)
        cd->paranoia_modeset(disc->paranoia_, PARANOIA_MODE_FULL ^ PARANOIA_MODE_NEVERSKIP);
    }
  }
  return disc;
}

// Paranoia works on the drive and the drive on cdio_, so they are released in that order; the
// close call leaves cdio_ open for destroy.
Disc::~Disc() {
  if (paranoia_) cd_->paranoia_free(paranoia_);
  if (drive_) cd_->cddap_close_no_free_cdio(drive_);
  if (cdio_) cd_->destroy(cdio_);
}

bool Disc::all_audio() const {
  for (const Track& t : tracks_) {
    if (!t.audio) return false;
  }
  return !tracks_.empty();
}

uint32_t Disc::serial() const {
  uint32_t h = 2166136261u;  // FNV-1a over the table of contents
  auto mix = [&h](uint32_t v) {
    for (int i = 0; i < 4; ++i) {
      h ^= (v >> (8 * i)) & 0xFF;
      h *= 16777619u;
    }
  };
  mix(uint32_t(tracks_.size()));
  // Inner track ends are left out because each equals the next track's start; only the last end
  // adds anything.
  for (const Track& t : tracks_) {
    mix(uint32_t(t.start));
    mix(t.audio ? 1u : 0u);
  }
  mix(tracks_.empty() ? 0u : uint32_t(tracks_.back().end));
  return h;
}

std::string Disc::data_label() {
  for (const Track& t : tracks_) {
    if (t.audio) continue;
    unsigned char pvd[CDIO_CD_FRAMESIZE];
    // ISO 9660 puts the primary volume descriptor 16 sectors in: type 1, then CD001, with the
    // padded 32-byte label at offset 40.
    if (cd_->read_data_sectors(cdio_, pvd, t.start + 16, CDIO_CD_FRAMESIZE, 1) != DRIVER_OP_SUCCESS)
      return {};
    if (pvd[0] != 1 || std::memcmp(pvd + 1, "CD001", 5) != 0) return {};
    std::string label(reinterpret_cast<const char*>(pvd + 40), 32);
    while (!label.empty() && (label.back() == ' ' || label.back() == '\0')) label.pop_back();
    return label;
  }
  return {};
}

bool Disc::read_audio(int32_t lsn, int count, int16_t* out) {
  if (count <= 0) return true;
  if (!paranoia_) {
    return cd_->read_audio_sectors(cdio_, out, lsn, uint32_t(count)) == DRIVER_OP_SUCCESS;
  }
  // A read that carries on from the last one needs no seek: 10 sectors from 100 leave paranoia_at_
  // at 110.
  if (paranoia_at_ != lsn) {
    cd_->paranoia_seek(paranoia_, lsn, SEEK_SET);
    paranoia_at_ = lsn;
  }
  for (int i = 0; i < count; ++i) {
    // A bounded number of retries per sector: a scratched disc costs time, never a hang.
    const int16_t* sector = cd_->paranoia_read_limited(paranoia_, nullptr, 20);
    if (!sector) {
      // The position is not relied on after a failure: -1 makes the next read seek. Earlier
      // sectors are already in `out`.
      paranoia_at_ = -1;
      return false;
    }
    // A sector is 588 * 2 = 1176 samples, so sector 2 lands at out[2352], and `out` needs room for
    // count * 1176.
    std::memcpy(out + size_t(i) * kFramesPerSector * 2, sector, CDIO_CD_FRAMESIZE_RAW);
    ++paranoia_at_;
  }
  return true;
}

}  // namespace quba::drives
