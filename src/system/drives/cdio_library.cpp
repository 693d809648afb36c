/*
 * Opens libcdio and its CD-DA and paranoia libraries at run time and looks up by name the
 * functions the drives code calls. Load builds the table of pointers, and Cdio runs it once and
 * keeps the outcome, good or bad, for the life of the process. The table is handed out only when
 * every lookup succeeded, so a caller with a non-null result may call any member unchecked.
 */
#include "system/drives/cdio_library.h"

#include <dlfcn.h>

#include <mutex>

namespace quba::drives {

namespace {

struct Loaded {
  CdioLibrary lib{};
  bool ok = false;
  std::string why;
};

// Resolves `name` in `handle` into `slot`; false (and the reason) when it is missing.
template <typename F>
bool Resolve(void* handle, const char* name, F& slot, std::string& why) {
  slot = reinterpret_cast<F>(dlsym(handle, name));
  if (!slot) why = std::string(name) + " is missing from libcdio";
  return slot != nullptr;
}

Loaded Load() {
  Loaded out;
  // The handles are never closed: the libraries stay to the end of the process.
  void* handles[3] = {};
  const char* names[3] = {QUBA_LIBCDIO_SONAME, QUBA_LIBCDIO_CDDA_SONAME,
                          QUBA_LIBCDIO_PARANOIA_SONAME};
  // RTLD_NOW makes an unresolved symbol fail here rather than at a later call. RTLD_LOCAL keeps
  // the names out of the global scope, so each lookup below goes through its own library's handle.
  for (int i = 0; i < 3; ++i) {
    handles[i] = dlopen(names[i], RTLD_NOW | RTLD_LOCAL);
    if (!handles[i]) {
      const char* e = dlerror();
      out.why = e ? e : names[i];
      return out;
    }
  }
  CdioLibrary& l = out.lib;
  void* cdio = handles[0];
  void* cdda = handles[1];
  void* paranoia = handles[2];
  std::string& why = out.why;
  // The chain stops at the first missing name, which is the one `why` reports. A new member of
  // CdioLibrary needs its line here, or it stays null while ok is true.
  out.ok = Resolve(cdio, "cdio_log_set_handler", l.log_set_handler, why) &&
           Resolve(cdio, "cdio_get_devices", l.get_devices, why) &&
           Resolve(cdio, "cdio_free_device_list", l.free_device_list, why) &&
           Resolve(cdio, "cdio_open", l.open, why) &&
           Resolve(cdio, "cdio_destroy", l.destroy, why) &&
           Resolve(cdio, "cdio_get_first_track_num", l.get_first_track_num, why) &&
           Resolve(cdio, "cdio_get_num_tracks", l.get_num_tracks, why) &&
           Resolve(cdio, "cdio_get_track_format", l.get_track_format, why) &&
           Resolve(cdio, "cdio_get_track_lsn", l.get_track_lsn, why) &&
           Resolve(cdio, "cdio_read_data_sectors", l.read_data_sectors, why) &&
           Resolve(cdio, "cdio_read_audio_sectors", l.read_audio_sectors, why) &&
           Resolve(cdda, "cdio_cddap_identify_cdio", l.cddap_identify_cdio, why) &&
           Resolve(cdda, "cdio_cddap_open", l.cddap_open, why) &&
           Resolve(cdda, "cdio_cddap_close_no_free_cdio", l.cddap_close_no_free_cdio, why) &&
           Resolve(paranoia, "cdio_paranoia_init", l.paranoia_init, why) &&
           Resolve(paranoia, "cdio_paranoia_modeset", l.paranoia_modeset, why) &&
           Resolve(paranoia, "cdio_paranoia_free", l.paranoia_free, why) &&
           Resolve(paranoia, "cdio_paranoia_seek", l.paranoia_seek, why) &&
           Resolve(paranoia, "cdio_paranoia_read_limited", l.paranoia_read_limited, why);
  // libcdio reports through its own log; its messages are kept off stderr.
  if (out.ok) l.log_set_handler([](cdio_log_level_t, const char*) {});
  return out;
}

}  // namespace

const CdioLibrary* Cdio(std::string* why) {
  static std::once_flag once;
  static Loaded* loaded = nullptr;
  // A failed load is not retried. The object is never deleted, so the returned pointer stays good
  // even while static objects are destroyed at exit.
  std::call_once(once, [] { loaded = new Loaded(Load()); });
  if (!loaded->ok) {
    if (why) *why = loaded->why;
    return nullptr;
  }
  return &loaded->lib;
}

}  // namespace quba::drives
