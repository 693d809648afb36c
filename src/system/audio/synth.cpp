#include "system/audio/synth.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "system/audio/audio_module.h"
#include "system/audio/output.h"
#include "system/kernel/files.h"

namespace quba::audio {
namespace {

// The largest MIDI file read: songs are kilobytes; this keeps a file that never ends out.
constexpr std::uint64_t kMaxSongSize = 64ull * 1024 * 1024;

bool readable_file(const std::string& path) {
  return bool(kernel::InputFile::open(path, kernel::kNoSizeLimit, kernel::NameMatch::exact));
}

// FluidSynth reports through its own log: keep the common chatter off stderr.
void quiet_log(int, const char*, void*) {}

// The library calls, from the audio module: every caller below has a synthesizer, which
// exists only when the module loaded.
const AudioModule& lib() { return *audio_module(); }

// Reads the header, the division and the tempo map of a Standard MIDI File, and the
// tick of its last event. False when it is not one.
struct SmfInfo {
  int division = 480;
  int length = 0;
  std::vector<std::pair<int, int>> tempo;  // tick, microseconds per quarter note
  std::string smf;  // the file's bytes from "MThd" on, handed to the player as they were read
  // The presets its events may select; everything when a track is not read to its end
  // the regular way (the player might read it another way).
  PresetNeeds needs;
};

PresetNeeds every_preset() {
  PresetNeeds n;
  n.programs.set();
  n.bank_msb.set();
  n.bank_lsb.set();
  return n;
}

uint32_t be32(const unsigned char* p) { return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

bool scan_smf(const std::string& path, SmfInfo& info) {
  const auto text = kernel::read_file(path, kMaxSongSize, kernel::NameMatch::exact);
  if (!text) return false;
  const std::vector<unsigned char> d(text->begin(), text->end());
  size_t p = 0;
  // An RMID file wraps the SMF in a RIFF "data" chunk.
  if (d.size() >= 20 && std::memcmp(d.data(), "RIFF", 4) == 0 && std::memcmp(d.data() + 8, "RMID", 4) == 0) {
    p = 12;
    while (p + 8 <= d.size() && std::memcmp(d.data() + p, "data", 4) != 0) {
      // In 64 bits: a size near 4 GB would wrap a 32-bit step to 0 and the scan would
      // never leave this chunk. Each step is at least the 8-byte header.
      const uint64_t size = uint64_t(d[p + 4]) | uint64_t(d[p + 5]) << 8 |
                            uint64_t(d[p + 6]) << 16 | uint64_t(d[p + 7]) << 24;
      p += size_t(std::min<uint64_t>(8 + (size + 1) / 2 * 2, d.size() - p));
    }
    p += 8;
  }
  if (p + 14 > d.size() || std::memcmp(d.data() + p, "MThd", 4) != 0) return false;
  info.smf.assign(text->begin() + std::ptrdiff_t(p), text->end());
  const uint32_t hlen = be32(&d[p + 4]);
  const int ntracks = d[p + 10] << 8 | d[p + 11];
  const int division = d[p + 12] << 8 | d[p + 13];
  if (division & 0x8000) return false;  // SMPTE time: not for a song
  info.division = division > 0 ? division : 480;
  p += 8 + hlen;
  bool regular = true;
  int t = 0;
  for (; t < ntracks && p + 8 <= d.size(); ++t) {
    if (std::memcmp(d.data() + p, "MTrk", 4) != 0) return false;
    if (be32(&d[p + 4]) > d.size() - p - 8) regular = false;
    const size_t end = std::min(d.size(), p + 8 + size_t(be32(&d[p + 4])));
    bool ended = false;
    size_t q = p + 8;
    long tick = 0;
    unsigned char status = 0;
    auto varlen = [&](uint32_t& v) {
      v = 0;
      for (int i = 0; i < 4 && q < end; ++i) {
        const unsigned char b = d[q++];
        v = v << 7 | (b & 0x7F);
        if (!(b & 0x80)) return true;
      }
      return false;
    };
    while (q < end) {
      uint32_t delta;
      if (!varlen(delta)) break;
      tick += delta;
      if (q >= end) break;
      unsigned char b = d[q];
      if (b & 0x80) {
        status = b;
        ++q;
      } else if (status < 0x80 || status >= 0xF0) {
        regular = false;  // a data byte without a channel message's running status
      }
      if (status == 0xFF) {
        if (q >= end) break;
        const unsigned char type = d[q++];
        uint32_t len;
        if (!varlen(len) || q + len > end) break;
        // A tempo of 0 (no time per quarter note) would make every time of the song
        // infinite or not a number: it changes nothing.
        const int usec = len == 3 ? int(d[q] << 16 | d[q + 1] << 8 | d[q + 2]) : 0;
        if (type == 0x51 && usec > 0)
          info.tempo.emplace_back(int(std::min<long>(tick, 0x7FFFFFFF)), usec);
        q += len;
        if (type == 0x2F) {
          info.length = std::max<long>(info.length, std::min<long>(tick, 0x7FFFFFFF));
          ended = true;
          break;
        }
      } else if (status == 0xF0 || status == 0xF7) {
        uint32_t len;
        if (!varlen(len)) break;
        q += len;
      } else if (status >= 0x80) {
        const int kind = status & 0xF0;
        const size_t len = (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
        if (q + len > end) break;
        if (status >= 0xF0) regular = false;  // a system message a file does not hold
        info.needs.add_message(status, d[q], len > 1 ? d[q + 1] : 0);
        q += len;
      } else {
        break;  // data byte with no running status
      }
      info.length = std::max<long>(info.length, std::min<long>(tick, 0x7FFFFFFF));
    }
    if (!ended) regular = false;
    p = end;
  }
  if (t < ntracks || !regular) info.needs = every_preset();
  std::stable_sort(info.tempo.begin(), info.tempo.end());
  return true;
}

// ---- The soundfont as FluidSynth reads it ------------------------------------------
//
// FluidSynth's own SoundFont reader, given these file callbacks, reads the soundfont
// through them. A load of chosen presets names the real file (so FluidSynth's cache
// of sample data shares what the fonts have in common) and marks, for its thread, the
// cut-down file to give in its place: the real file's bytes up to its preset data, then
// the new preset data. Every other open, such as the sample data read when a preset is
// first selected, gets the real file.

struct PendingFont {
  const std::string* path;
  kernel::FileStamp stamp;
  const Sf2File::Subset* subset;
};
thread_local const PendingFont* t_pending_font = nullptr;

struct FontView {
  explicit FontView(kernel::InputFile f) : file(std::move(f)) {}
  kernel::InputFile file;
  const Sf2File::Subset* subset = nullptr;  // null: the file as it is
  std::uint64_t prefix = 0, size = 0, pos = 0;
  // FluidSynth reads the preset data two and four bytes at a time: the file's bytes come
  // through a buffer.
  static constexpr std::size_t kBuffer = 64 * 1024;
  std::uint64_t buffer_at = 0;
  std::size_t buffer_size = 0;
  char buffer[kBuffer];
};

void* font_open(const char* filename) {
  auto file = kernel::InputFile::open(filename, kernel::kNoSizeLimit, kernel::NameMatch::exact);
  if (!file) return nullptr;
  auto* v = new (std::nothrow) FontView(std::move(*file));
  if (!v) return nullptr;
  if (const PendingFont* pending = t_pending_font; pending && *pending->path == filename) {
    if (!(v->file.stamp() == pending->stamp)) {  // replaced since it was read
      delete v;
      return nullptr;
    }
    v->subset = pending->subset;
    v->prefix = pending->subset->prefix;
    v->size = v->prefix + pending->subset->tail.size();
  } else {
    v->prefix = v->size = v->file.size();
  }
  return v;
}

bool read_file_part(FontView& v, std::uint64_t at, char* out, std::size_t n) {
  if (n >= FontView::kBuffer) return v.file.read_at(at, out, n);
  if (at < v.buffer_at || at + n > v.buffer_at + v.buffer_size) {
    v.buffer_at = at;
    v.buffer_size = std::size_t(std::min<std::uint64_t>(FontView::kBuffer, v.prefix - at));
    if (!v.file.read_at(at, v.buffer, v.buffer_size)) {
      v.buffer_size = 0;
      return false;
    }
  }
  std::memcpy(out, v.buffer + (at - v.buffer_at), n);
  return true;
}

int font_read(void* buf, fluid_long_long_t count, void* handle) {
  auto& v = *static_cast<FontView*>(handle);
  if (count < 0 || v.pos > v.size || std::uint64_t(count) > v.size - v.pos) return FLUID_FAILED;
  char* out = static_cast<char*>(buf);
  std::uint64_t at = v.pos;
  std::size_t n = std::size_t(count);
  if (at < v.prefix) {
    const std::size_t part = std::size_t(std::min<std::uint64_t>(n, v.prefix - at));
    if (!read_file_part(v, at, out, part)) return FLUID_FAILED;
    if (v.subset) {  // the RIFF size, bytes 4 to 7, is the cut-down file's
      for (std::uint64_t b = std::max<std::uint64_t>(at, 4);
           b < std::min<std::uint64_t>(at + part, 8); ++b)
        out[b - at] = static_cast<char>(v.subset->riff_size >> (8 * (b - 4)) & 0xFF);
    }
    out += part, at += part, n -= part;
  }
  if (n > 0) std::memcpy(out, v.subset->tail.data() + (at - v.prefix), n);
  v.pos += std::uint64_t(count);
  return FLUID_OK;
}

int font_seek(void* handle, fluid_long_long_t offset, int origin) {
  auto& v = *static_cast<FontView*>(handle);
  const fluid_long_long_t base = origin == SEEK_SET   ? 0
                                 : origin == SEEK_CUR ? fluid_long_long_t(v.pos)
                                                      : fluid_long_long_t(v.size);
  fluid_long_long_t to = 0;
  if (__builtin_add_overflow(base, offset, &to) || to < 0) return FLUID_FAILED;
  v.pos = std::uint64_t(to);
  return FLUID_OK;
}

fluid_long_long_t font_tell(void* handle) {
  return fluid_long_long_t(static_cast<FontView*>(handle)->pos);
}

int font_close(void* handle) {
  delete static_cast<FontView*>(handle);
  return FLUID_OK;
}

// The presets one loaded font holds.
int presets_in(fluid_sfont_t* font) {
  int n = 0;
  lib().fluid_sfont_iteration_start(font);
  while (lib().fluid_sfont_iteration_next(font)) ++n;
  return n;
}

}  // namespace

std::optional<std::string> find_soundfont() {
  if (const char* font = std::getenv("QUBA_SOUNDFONT"); font && *font && readable_file(font)) {
    return std::string(font);
  }
  const char* dir_env = std::getenv("QUBA_SOUNDFONT_DIR");
  const std::string dir = dir_env && *dir_env ? dir_env : "/usr/share/sounds/sf2";
  for (const char* name : {"default-GM.sf2", "TimGM6mb.sf2", "FluidR3_GM.sf2"}) {
    const std::string path = dir + "/" + name;
    if (readable_file(path)) return path;
  }
  const auto names = kernel::list_folder(dir);
  if (!names) return std::nullopt;
  for (const std::string& name : *names) {  // in byte order
    if (name.size() <= 4 || name.compare(name.size() - 4, 4, ".sf2") != 0) continue;
    const std::string path = dir + "/" + name;
    if (readable_file(path)) return path;
  }
  return std::nullopt;
}

std::optional<PresetNeeds> song_preset_needs(const std::string& path) {
  SmfInfo info;
  if (!scan_smf(path, info)) return std::nullopt;
  return info.needs;
}

std::unique_ptr<Synth> Synth::create(const std::string& soundfont, std::string& error,
                                     const PresetNeeds& needs, Presets presets) {
  if (!audio_module(&error)) return nullptr;
  static const bool quiet = [] {
    for (int level : {FLUID_WARN, FLUID_INFO, FLUID_DBG}) lib().fluid_set_log_function(level, quiet_log, nullptr);
    return true;
  }();
  (void)quiet;
  std::unique_ptr<Synth> s(new Synth());
  s->settings_ = lib().new_fluid_settings();
  if (!s->settings_) {
    error = "cannot create synthesizer settings";
    return nullptr;
  }
  lib().fluid_settings_setnum(s->settings_, "synth.sample-rate", kOutputRate);
  // The default gain (0.2) peaks near -26 dBFS; 0.8 brings a GM song near full scale
  // without clipping in dense passages.
  lib().fluid_settings_setnum(s->settings_, "synth.gain", 0.8);
  // Samples are read when a preset is first used, not all with the soundfont: loading
  // then takes a fraction of the time, and a song needs only the instruments it plays.
  lib().fluid_settings_setint(s->settings_, "synth.dynamic-sample-loading", 1);
  s->synth_ = lib().new_fluid_synth(s->settings_);
  if (!s->synth_) {
    error = "cannot create the synthesizer";
    return nullptr;
  }
  // FluidSynth's SoundFont reader on our file callbacks, tried before its default one.
  fluid_sfloader_t* loader = lib().new_fluid_defsfloader(s->settings_);
  if (!loader || lib().fluid_sfloader_set_callbacks(loader, font_open, font_read, font_seek,
                                                    font_tell, font_close) != FLUID_OK) {
    error = "cannot create the soundfont reader";
    return nullptr;
  }
  lib().fluid_synth_add_sfloader(s->synth_, loader);
  s->font_.path = soundfont;
  if (presets == Presets::needed) {
    std::string why;
    const auto file =
        kernel::InputFile::open(soundfont, kernel::kNoSizeLimit, kernel::NameMatch::exact);
    if (const auto sf2 = file ? Sf2File::read(*file, why) : std::nullopt) {
      s->font_.stamp = file->stamp();
      s->font_.presets = sf2->presets();
      s->font_.loaded.assign(s->font_.presets.size(), false);
      s->font_.needs = needs;
      s->font_.whole = false;
      std::vector<bool> chosen(s->font_.presets.size());
      for (size_t i = 0; i < chosen.size(); ++i)
        chosen[i] = needs.may_select(s->font_.presets[i].bank, s->font_.presets[i].program);
      if (s->load_presets(chosen, true, &*sf2)) return s;
      s->font_.whole = true;
    }
  }
  // A soundfont that cannot be cut down is loaded whole.
  if (lib().fluid_synth_sfload(s->synth_, soundfont.c_str(), 1) == FLUID_FAILED) {
    error = "cannot load soundfont " + soundfont;
    return nullptr;
  }
  return s;
}

bool Synth::load_presets(const std::vector<bool>& chosen, bool reset, const Sf2File* sf2) {
  std::optional<Sf2File> again;
  if (!sf2) {  // read again: its preset data is not kept between loads
    const auto file =
        kernel::InputFile::open(font_.path, kernel::kNoSizeLimit, kernel::NameMatch::exact);
    if (!file || !(file->stamp() == font_.stamp)) return false;
    std::string why;
    again = Sf2File::read(*file, why);
    if (!again || again->presets().size() != font_.presets.size()) return false;
    sf2 = &*again;
  }
  const Sf2File::Subset subset = sf2->subset(chosen);
  again.reset();
  const PendingFont pending{&font_.path, font_.stamp, &subset};
  t_pending_font = &pending;
  const int id = lib().fluid_synth_sfload(synth_, font_.path.c_str(), reset ? 1 : 0);
  t_pending_font = nullptr;
  if (id == FLUID_FAILED) return false;
  size_t count = 0;
  for (size_t i = 0; i < chosen.size(); ++i)
    if (chosen[i]) font_.loaded[i] = true, ++count;
  // Should FluidSynth's reader have refused the cut-down file, its default reader came
  // next and loaded the real file whole (the font on top, just added, has more presets):
  // then every preset is there.
  if (size_t(presets_in(lib().fluid_synth_get_sfont(synth_, 0))) != count) font_.whole = true;
  return true;
}

void Synth::prepare(const PresetNeeds& needs) {
  std::lock_guard lock(font_mutex_);
  if (font_.whole || font_.needs.covers(needs)) return;
  font_.needs.add(needs);
  std::vector<bool> chosen(font_.presets.size());
  bool any = false;
  for (size_t i = 0; i < chosen.size(); ++i) {
    chosen[i] =
        !font_.loaded[i] && font_.needs.may_select(font_.presets[i].bank, font_.presets[i].program);
    any = any || chosen[i];
  }
  if (any && !load_presets(chosen, false)) {
    // The file changed since it was read (its sample offsets may be others now): what is
    // loaded stays, and program changes take FluidSynth's substitutes among it.
    std::fprintf(stderr, "quba: audio: soundfont %s changed; no further presets loaded\n",
                 font_.path.c_str());
    font_.whole = true;
  }
}

int Synth::preset_count() {
  int n = 0;
  for (int i = 0, fonts = lib().fluid_synth_sfcount(synth_); i < fonts; ++i)
    n += presets_in(lib().fluid_synth_get_sfont(synth_, unsigned(i)));
  return n;
}

Synth::~Synth() {
  if (synth_) lib().delete_fluid_synth(synth_);
  if (settings_) lib().delete_fluid_settings(settings_);
}

void Synth::mix(float* out, int frames, const MixLevels& levels) {
  // Silence is not rendered: once no song plays and no voice has sounded for longer than
  // the reverb and chorus ring on, the synthesizer's output is only its effects' offset
  // (about 1e-8), and rendering it costs a share of a core for nothing. A note on starts a
  // voice at once, and a play marks its song playing, so the next block renders again.
  bool busy = lib().fluid_synth_get_active_voice_count(synth_) > 0;
  for (const MidiSong* song : songs_) busy = busy || song->playing_;
  if (busy) {
    quiet_frames_ = 0;
  } else if (quiet_frames_ >= kQuietFrames) {
    for (size_t i = 0; i < songs_.size(); ++i) songs_[i]->check_end();
    return;
  } else {
    quiet_frames_ += frames;
  }
  left_.assign(size_t(frames), 0.0f);
  right_.assign(size_t(frames), 0.0f);
  lib().fluid_synth_write_float(synth_, frames, left_.data(), 0, 1, right_.data(), 0, 1);
  for (int i = 0; i < frames; ++i) {
    out[2 * i] += left_[size_t(i)] * levels.synth.left;
    out[2 * i + 1] += right_[size_t(i)] * levels.synth.right;
  }
  // An end handler may stop or seek its own song; it must not destroy one.
  for (size_t i = 0; i < songs_.size(); ++i) songs_[i]->check_end();
}

void Synth::short_message(DWORD message) {
  BYTE status = BYTE(message & 0xFF);
  BYTE d1 = BYTE(message >> 8 & 0x7F), d2 = BYTE(message >> 16 & 0x7F);
  if (status < 0x80) {  // running status: the bytes move up by one
    d2 = d1;
    d1 = status;
    status = running_status_;
    if (status < 0x80) return;
  } else if (status < 0xF0) {
    running_status_ = status;
  } else {
    return;  // system messages carry nothing for a synthesizer here
  }
  if ((status & 0xF0) == 0xC0 || ((status & 0xF0) == 0xB0 && (d1 == 0 || d1 == 32))) {
    PresetNeeds needs;
    needs.add_message(status, d1, d2);
    prepare(needs);
  }
  const int ch = status & 0x0F;
  switch (status & 0xF0) {
    case 0x80: lib().fluid_synth_noteoff(synth_, ch, d1); break;
    case 0x90:
      if (d2 == 0) lib().fluid_synth_noteoff(synth_, ch, d1);
      else lib().fluid_synth_noteon(synth_, ch, d1, d2);
      break;
    case 0xA0: lib().fluid_synth_key_pressure(synth_, ch, d1, d2); break;
    case 0xB0: lib().fluid_synth_cc(synth_, ch, d1, d2); break;
    case 0xC0: lib().fluid_synth_program_change(synth_, ch, d1); break;
    case 0xD0: lib().fluid_synth_channel_pressure(synth_, ch, d1); break;
    case 0xE0: lib().fluid_synth_pitch_bend(synth_, ch, d1 | d2 << 7); break;
  }
}

void Synth::all_notes_off() {
  for (int ch = 0; ch < 16; ++ch) {
    lib().fluid_synth_cc(synth_, ch, 64, 0);
    lib().fluid_synth_all_notes_off(synth_, ch);
  }
  running_status_ = 0;
}

void Synth::attach(MidiSong* song) { songs_.push_back(song); }

void Synth::detach(MidiSong* song) { songs_.erase(std::remove(songs_.begin(), songs_.end(), song), songs_.end()); }

// ---- MidiSong -----------------------------------------------------------------------

std::unique_ptr<MidiSong> MidiSong::open(const std::string& path, std::string* error) {
  auto fail = [&](const char* why) -> std::unique_ptr<MidiSong> {
    if (error) *error = why;
    return nullptr;
  };
  SmfInfo info;
  if (!scan_smf(path, info)) return fail("not a Standard MIDI File");
  auto engine = Engine::get();
  if (!engine) return fail("the audio layer has stopped");
  std::unique_ptr<MidiSong> song(new MidiSong());
  song->engine_ = engine;
  song->path_ = path;
  song->length_ = info.length;
  song->division_ = info.division;
  for (auto [tick, usec] : info.tempo) song->tempo_.push_back({tick, usec});
  song->smf_ = std::move(info.smf);
  song->needs_ = info.needs;
  bool pending = false;
  Synth* synth = engine->synth_for(song.get(), pending);
  if (pending) return song;  // attached when the synthesizer is ready
  if (!synth) return fail("no MIDI synthesizer (no soundfont)");
  synth->prepare(song->needs_);  // here, not when the output thread plays the song
  std::lock_guard lock(engine->mutex());
  if (!song->attach(synth)) return fail("the synthesizer cannot read the file");
  return song;
}

bool MidiSong::attach(Synth* synth) {
  std::lock_guard lock(engine_->mutex());
  state_ = State::failed;
  if (!synth) {
    playing_ = false;
    return false;
  }
  synth->prepare(needs_);  // the synthesizer was made for the songs waiting: nothing to load
  player_ = lib().new_fluid_player(synth->fluid());
  // The player gets the bytes already read and checked, not the path: the file is read
  // once, at open, and never again from the sound thread when the player starts.
  if (!player_ || lib().fluid_player_add_mem(player_, smf_.data(), smf_.size()) != FLUID_OK) {
    if (player_) lib().delete_fluid_player(player_);
    player_ = nullptr;
    playing_ = false;
    return false;
  }
  std::string().swap(smf_);
  synth_ = synth;
  synth->attach(this);
  state_ = State::ready;
  if (playing_) {  // a play asked for while the synthesizer loaded
    lib().fluid_player_seek(player_, stopped_at_);
    lib().fluid_player_play(player_);
    pending_seek_ = stopped_at_;
  }
  return true;
}

MidiSong::~MidiSong() {
  std::lock_guard lock(engine_->mutex());
  if (state_ == State::pending) engine_->forget_pending(this);
  if (player_) {
    lib().fluid_player_stop(player_);
    lib().delete_fluid_player(player_);
  }
  if (synth_) {
    synth_->detach(this);
    synth_->all_notes_off();
  }
}

void MidiSong::play() {
  std::lock_guard lock(engine_->mutex());
  if (playing_ || state_ == State::failed) return;
  playing_ = true;
  end_reported_ = stopped_at_ >= length_;
  if (state_ == State::pending) return;  // starts when the synthesizer is ready
  // Seek first: a stopped player takes the position at once, while a playing one takes
  // only one seek per rendered block (and stopping queues one of its own).
  lib().fluid_player_seek(player_, stopped_at_);
  lib().fluid_player_play(player_);
  pending_seek_ = stopped_at_;
}

void MidiSong::stop() {
  std::lock_guard lock(engine_->mutex());
  if (!playing_) return;
  if (state_ != State::ready) {
    playing_ = false;
    return;
  }
  stopped_at_ = pending_seek_ >= 0 ? pending_seek_ : std::min(length_, lib().fluid_player_get_current_tick(player_));
  pending_seek_ = -1;
  playing_ = false;
  lib().fluid_player_stop(player_);
  synth_->all_notes_off();
}

bool MidiSong::playing() const {
  std::lock_guard lock(engine_->mutex());
  return playing_;
}

void MidiSong::seek(int tick) {
  std::lock_guard lock(engine_->mutex());
  tick = std::clamp(tick, 0, length_);
  stopped_at_ = tick;
  end_reported_ = tick >= length_;
  if (playing_ && state_ == State::ready) {
    if (lib().fluid_player_seek(player_, tick) != FLUID_OK) {  // another seek not yet rendered
      lib().fluid_player_stop(player_);
      lib().fluid_player_seek(player_, tick);
      lib().fluid_player_play(player_);
    }
    pending_seek_ = tick;
    synth_->all_notes_off();
  }
}

int MidiSong::position() const {
  std::lock_guard lock(engine_->mutex());
  if (!playing_ || state_ != State::ready) return stopped_at_;
  if (pending_seek_ >= 0) return pending_seek_;
  return std::clamp(lib().fluid_player_get_current_tick(player_), 0, length_);
}

int MidiSong::length() const { return length_; }
int MidiSong::division() const { return division_; }

double MidiSong::ticks_to_ms(int tick) const {
  double ms = 0;
  int at = 0, usec = 500000;
  for (const Tempo& t : tempo_) {
    if (t.tick >= tick) break;
    ms += (double(t.tick) - at) * usec / division_ / 1000.0;
    at = t.tick;
    usec = t.usec_per_quarter;
  }
  return ms + (double(tick) - at) * usec / division_ / 1000.0;
}

int MidiSong::ms_to_tick(double ms) const {
  double at_ms = 0;
  int at = 0, usec = 500000;
  for (const Tempo& t : tempo_) {
    const double next_ms = at_ms + (double(t.tick) - at) * usec / division_ / 1000.0;
    if (next_ms > ms) break;
    at_ms = next_ms;
    at = t.tick;
    usec = t.usec_per_quarter;
  }
  const double tick = double(at) + (ms - at_ms) * 1000.0 * division_ / usec;
  return std::isfinite(tick) ? int(std::clamp(tick, 0.0, double(std::numeric_limits<int>::max())))
                             : at;
}

void MidiSong::check_end() {
  pending_seek_ = -1;  // a seek takes effect in the block just rendered
  if (!playing_ || end_reported_) return;
  if (lib().fluid_player_get_current_tick(player_) < length_) return;
  end_reported_ = true;
  if (OnEnd) OnEnd();
}

}  // namespace quba::audio
