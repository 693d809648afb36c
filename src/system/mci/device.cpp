// The device layer over the backends: device ids, time formats and their conversions,
// and the one notification each play that asks for one gets.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <mutex>

#include "system/base/message_poster.h"
#include "system/mm/mmmessages.h"
#include "system/mci/backend.h"

namespace quba::mci {
namespace {

// Ids start at 1 and each constructed device takes the next; the atomic increment gives two
// devices built at once different ids.
std::atomic<MCIDEVICEID> next_id{1};

std::string lower_extension(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  const size_t dot = path.rfind('.');
  // A dot before the last separator belongs to a folder name, so "/a.b/song" yields an empty
  // extension rather than "b/song".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = path.substr(dot + 1);
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

constexpr int64_t kMsfOffset = 150;  // MSF addresses count the two-second lead-in

}  // namespace

// The pending notification: the window of the play that waits to report, and a number
// that tells that play from later ones. Shared with the end handler of the play.
struct Device::Notify {
  std::mutex mutex;
  HWND window = 0;
  uint64_t generation = 0;
  bool pending = false;
  MCIDEVICEID id = 0;

  // Returns the number the new play's end handler must present to finish(). It rises even when w
  // is null, so a handler left over from an earlier play no longer matches.
  uint64_t begin(HWND w) {
    std::lock_guard lock(mutex);
    // A newer command that asks to notify supersedes the waiting play; one that does not
    // aborts it.
    if (pending) post_window_message(window, MM_MCINOTIFY, w ? MCI_NOTIFY_SUPERSEDED : MCI_NOTIFY_ABORTED, LPARAM(id));
    pending = w != 0;
    window = w;
    return ++generation;
  }
  void finish(uint64_t gen, WPARAM flag) {
    std::lock_guard lock(mutex);
    // A late end from a play already replaced or aborted carries an old number and is ignored;
    // clearing pending then keeps a second report from going out.
    if (!pending || gen != generation) return;
    pending = false;
    post_window_message(window, MM_MCINOTIFY, flag, LPARAM(id));
  }
  // Raising the number first, even with nothing pending, cuts off the end handler of the play
  // being ended.
  void abort() {
    std::lock_guard lock(mutex);
    ++generation;
    if (!pending) return;
    pending = false;
    post_window_message(window, MM_MCINOTIFY, MCI_NOTIFY_ABORTED, LPARAM(id));
  }
  void drop() {  // a play that did not start reports nothing
    std::lock_guard lock(mutex);
    ++generation;
    pending = false;
  }
};

// Only the three MIDI extensions are told apart, in any letter case; everything else, including a
// name without an extension, goes to waveaudio, whose open then decides whether the file is
// playable.
DeviceKind kind_for_element(const std::string& element) {
  const std::string ext = lower_extension(element);
  if (ext == "mid" || ext == "midi" || ext == "rmi") return DeviceKind::Sequencer;
  return DeviceKind::WaveAudio;
}

std::unique_ptr<Device> open(DeviceKind kind, const std::string& element, MCIERROR& error) {
  error = 0;
  if (kind == DeviceKind::AutoSelect) {
    if (element.empty()) {
      error = MCIERR_FILENAME_REQUIRED;
      return nullptr;
    }
    kind = kind_for_element(element);
  }
  std::unique_ptr<Backend> backend;
  switch (kind) {
    case DeviceKind::WaveAudio: backend = open_waveaudio(element, error); break;
    case DeviceKind::Sequencer: backend = open_sequencer(element, error); break;
    case DeviceKind::CDAudio: backend = open_cdaudio(element, error); break;
    case DeviceKind::AutoSelect: break;
  }
  if (!backend) {
    // A null result must come with a nonzero error, so a backend that failed without giving a
    // reason is reported as internal.
    if (!error) error = MCIERR_INTERNAL;
    return nullptr;
  }
  return std::unique_ptr<Device>(new Device(kind, std::move(backend)));
}

// Members initialize in declaration order, so format_ reads the backend parameter before backend_
// takes it over. Declaring backend_ ahead of format_ would dereference a moved-from pointer.
Device::Device(DeviceKind kind, std::unique_ptr<Backend> backend)
    : id_(next_id++), kind_(kind), format_(backend->default_format()), backend_(std::move(backend)),
      notify_(std::make_shared<Notify>()) {
  notify_->id = id_;
}

Device::~Device() {
  backend_->stop();
  abort_notify();
}

void Device::abort_notify() { notify_->abort(); }

MCIERROR Device::set_time_format(DWORD format) {
  if (!backend_->supports(format)) return MCIERR_BAD_TIME_FORMAT;
  format_ = format;
  return 0;
}

// Units are the backend's own: sample frames, MIDI ticks or CD sectors. At 44100 Hz, 500 ms
// becomes frame 22050. The end itself is accepted as a position; anything past it is out of range.
MCIERROR Device::to_units(DWORD value, int64_t& units) const {
  switch (format_) {
    case MCI_FORMAT_MILLISECONDS: units = backend_->units_from_ms(double(value)); break;
    case MCI_FORMAT_SAMPLES: units = int64_t(value); break;
    case MCI_FORMAT_MSF:
      // 75 sectors make a second, so MSF 0:02:00 gives 150 - 150 = sector 0.
      units = (int64_t(value & 0xFF) * 60 + (value >> 8 & 0xFF)) * 75 + (value >> 16 & 0xFF) - kMsfOffset;
      break;
    case MCI_FORMAT_TMSF: {
      const int track = int(MCI_TMSF_TRACK(value));
      if (track < 1 || track > backend_->tracks()) return MCIERR_OUTOFRANGE;
      units = backend_->track_start(track) + (int64_t(value >> 8 & 0xFF) * 60 + (value >> 16 & 0xFF)) * 75 +
              (value >> 24 & 0xFF);
      break;
    }
    default: return MCIERR_BAD_TIME_FORMAT;
  }
  if (units < backend_->start() || units > backend_->end()) return MCIERR_OUTOFRANGE;
  return 0;
}

DWORD Device::from_units(int64_t units) const {
  auto msf = [](int64_t sectors) {
    sectors = std::max<int64_t>(0, sectors);
    return MCI_MAKE_MSF(DWORD(sectors / (75 * 60)), DWORD(sectors / 75 % 60), DWORD(sectors % 75));
  };
  switch (format_) {
    case MCI_FORMAT_SAMPLES: return DWORD(units);
    case MCI_FORMAT_MSF: return msf(units + kMsfOffset);
    case MCI_FORMAT_TMSF: {
      // Keeps the last track starting at or before the position, which relies on track starts
      // ascending. Ahead of track 1 it stays at 1, and msf clamps the negative offset to zero.
      int track = 1;
      for (int t = 1; t <= backend_->tracks(); ++t) {
        if (backend_->track_start(t) <= units) track = t;
      }
      const int64_t in_track = units - backend_->track_start(track);
      // The shift frees the low byte for the track: 5000 sectors into track 3 reads as track 3,
      // 1:06:50.
      return DWORD(track) | msf(in_track) << 8;
    }
    default: return DWORD(std::llround(backend_->ms_from_units(units)));
  }
}

MCIERROR Device::position(DWORD& value) const {
  value = from_units(backend_->position());
  return 0;
}

// A length is a duration, so MSF gets no lead-in offset and TMSF carries no track byte.
// Milliseconds come from converting both ends and subtracting, because MIDI ticks need not all
// last equally long.
MCIERROR Device::length(DWORD& value) const {
  const int64_t span = backend_->end() - backend_->start();
  switch (format_) {
    case MCI_FORMAT_TMSF:
    case MCI_FORMAT_MSF:
      value = MCI_MAKE_MSF(DWORD(span / (75 * 60)), DWORD(span / 75 % 60), DWORD(span % 75));
      break;
    case MCI_FORMAT_SAMPLES: value = DWORD(span); break;
    default: value = DWORD(std::llround(backend_->ms_from_units(backend_->end()) - backend_->ms_from_units(backend_->start())));
  }
  return 0;
}

MCIERROR Device::start_position(DWORD& value) const {
  value = from_units(backend_->start());
  return 0;
}

MCIERROR Device::number_of_tracks(DWORD& value) const {
  value = DWORD(backend_->tracks());
  return 0;
}

DWORD Device::mode() const { return backend_->playing() ? MCI_MODE_PLAY : MCI_MODE_STOP; }

bool Device::at_end() const { return backend_->position() >= backend_->end(); }

MCIERROR Device::seek(DWORD to) {
  int64_t units = 0;
  // Converting before stopping means a bad position leaves the current play and its notification
  // untouched.
  if (MCIERROR e = to_units(to, units)) return e;
  backend_->stop();
  abort_notify();
  backend_->seek(units);
  return 0;
}

MCIERROR Device::seek_to_start() {
  backend_->stop();
  abort_notify();
  backend_->seek(backend_->start());
  return 0;
}

MCIERROR Device::play(std::optional<DWORD> from, HWND notify) {
  if (from) {
    int64_t units = 0;
    if (MCIERROR e = to_units(*from, units)) return e;
    backend_->stop();
    backend_->seek(units);
  }
  // Without a start position, a running play is stopped and restarted from where it stands. The
  // old play's notification is still pending here, so begin() decides whether it reads as
  // superseded or aborted.
  if (backend_->playing()) backend_->stop();
  const uint64_t gen = notify_->begin(notify);
  if (backend_->position() >= backend_->end()) {
    backend_->stop();
    notify_->finish(gen, MCI_NOTIFY_SUCCESSFUL);  // nothing left to play
    return 0;
  }
  // The handler holds only a weak reference, so one that outlives the device finds nothing to lock
  // and posts nothing.
  std::weak_ptr<Notify> weak = notify_;
  const MCIERROR e = backend_->play([weak, gen](bool reached_end) {
    if (auto n = weak.lock()) n->finish(gen, reached_end ? MCI_NOTIFY_SUCCESSFUL : MCI_NOTIFY_FAILURE);
  });
  if (e) notify_->drop();
  return e;
}

MCIERROR Device::stop() {
  // Stopping the backend comes first: a play that reached its end before this has already reported
  // success, and the abort then finds nothing pending.
  backend_->stop();
  abort_notify();
  return 0;
}

}  // namespace quba::mci
