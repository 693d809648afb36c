// Private to the drives: libcdio and its CD-DA and paranoia libraries, loaded the first
// time a drive or a disc is asked for rather than with the program, so that a run that
// never looks at a CD (the saver's start, a preview) does not map them.
#pragma once

#include <cdio/cdio.h>
#include <cdio/logging.h>
#include <cdio/paranoia/cdda.h>
#include <cdio/paranoia/paranoia.h>

#include <string>

namespace quba::drives {

struct CdioLibrary {
  decltype(&::cdio_log_set_handler) log_set_handler;
  decltype(&::cdio_get_devices) get_devices;
  decltype(&::cdio_free_device_list) free_device_list;
  decltype(&::cdio_open) open;
  decltype(&::cdio_destroy) destroy;
  decltype(&::cdio_get_first_track_num) get_first_track_num;
  decltype(&::cdio_get_num_tracks) get_num_tracks;
  decltype(&::cdio_get_track_format) get_track_format;
  decltype(&::cdio_get_track_lsn) get_track_lsn;
  decltype(&::cdio_read_data_sectors) read_data_sectors;
  decltype(&::cdio_read_audio_sectors) read_audio_sectors;
  decltype(&::cdio_cddap_identify_cdio) cddap_identify_cdio;
  decltype(&::cdio_cddap_open) cddap_open;
  decltype(&::cdio_cddap_close_no_free_cdio) cddap_close_no_free_cdio;
  decltype(&::cdio_paranoia_init) paranoia_init;
  decltype(&::cdio_paranoia_modeset) paranoia_modeset;
  decltype(&::cdio_paranoia_free) paranoia_free;
  decltype(&::cdio_paranoia_seek) paranoia_seek;
  decltype(&::cdio_paranoia_read_limited) paranoia_read_limited;
};

// The libraries' functions, loaded on the first call (from any thread) with their log kept
// off stderr; null when they cannot be loaded, with the loader's reason in `why`.
const CdioLibrary* Cdio(std::string* why = nullptr);

}  // namespace quba::drives
