// The MIDI-out device: a FluidSynth synthesizer with a General MIDI soundfont, rendered by
// the mixer (fluid_synth_write_float) at the MIDI-out volume times the synthesizer's
// auxiliary volume. Internal to src/system.
//
// For the rest of src/system (the MCI sequencer) this header offers MidiSong, a Standard
// MIDI File played through that synthesizer:
//
//   std::string why;
//   auto song = quba::audio::MidiSong::open("/path/song.mid", &why);  // null: see `why`
//   song->OnEnd = [] { /* output thread: only post a message */ };
//   song->play();                 // from the current position
//   song->stop();                 // pause there (sounding notes released)
//   song->seek(song->ms_to_tick(1500));
//   song->position();             // ticks; song->length() ticks; ticks_to_ms() for times
//
// Several songs may exist at once; they share the synthesizer (and its 16 channels) with
// midiOutShortMsg. Every member may be called from any thread.
//
// While the sound layer's background start still loads the soundfont, open does not wait
// for it: the song is ready at once (length, times, position), a play is held and starts
// when the synthesizer is there. Should the soundfont then fail to load, the song stays
// silent and stopped, as after a play that failed.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "system/audio/engine.h"
#include "system/audio/sf2_subset.h"
#include "system/base/wintypes.h"

typedef struct _fluid_synth_t fluid_synth_t;
typedef struct _fluid_hashtable_t fluid_settings_t;
typedef struct _fluid_player_t fluid_player_t;

namespace quba::audio {

// The soundfont of the MIDI-out device: $QUBA_SOUNDFONT when it names a readable file,
// else from the folder $QUBA_SOUNDFONT_DIR (default /usr/share/sounds/sf2):
// default-GM.sf2, TimGM6mb.sf2, FluidR3_GM.sf2, then the first other *.sf2 by name.
std::optional<std::string> find_soundfont();

class MidiSong;

// The presets a MIDI file's events may select (see PresetNeeds); null when it is not a
// Standard MIDI File.
std::optional<PresetNeeds> song_preset_needs(const std::string& path);

// The synthesizer loads only the soundfont's presets a stream may select (PresetNeeds):
// those of the songs and messages it was prepared for, and those every channel takes at
// a reset. Presets asked for later are loaded then, as a further font over the others
// holding only what is new; lookups then find each preset in the one font that has it,
// so every program change gives the preset (or the substitute) the whole soundfont
// would. A soundfont that cannot be cut down (Sf2File) is loaded whole.
class Synth final : public MixerSource {
 public:
  enum class Presets { needed, all };
  static std::unique_ptr<Synth> create(const std::string& soundfont, std::string& error,
                                       const PresetNeeds& needs = {},
                                       Presets presets = Presets::needed);
  ~Synth() override;

  void mix(float* out, int frames, const MixLevels& levels) override;
  // Loads what `needs` may select that is not loaded yet. Any thread but the output's,
  // with or without the engine lock (the output waits while FluidSynth adds the font).
  void prepare(const PresetNeeds& needs);
  // Presets loaded, over all its fonts.
  int preset_count();
  // A packed channel message (status in the low byte; running status allowed). A
  // program change or bank select that needs presets not loaded yet loads them first,
  // on the caller's thread.
  void short_message(DWORD message);
  // Every note off on every channel, sustain released.
  void all_notes_off();

  fluid_synth_t* fluid() { return synth_; }
  void attach(MidiSong* song);
  void detach(MidiSong* song);

 private:
  Synth() = default;
  // Loads the presets marked in `chosen` as one more font, from `sf2` (null: the file read
  // again, unchanged since it was first read); false when that cannot be done.
  bool load_presets(const std::vector<bool>& chosen, bool reset, const Sf2File* sf2 = nullptr);

  fluid_settings_t* settings_ = nullptr;
  // The soundfont's presets and which are loaded (font_mutex_). `whole`: the soundfont
  // was loaded whole, or the file changed since it was first read: nothing more is loaded.
  struct Font {
    std::string path;
    kernel::FileStamp stamp;
    std::vector<Sf2File::Preset> presets;
    std::vector<bool> loaded;
    PresetNeeds needs;
    bool whole = true;
  };
  std::mutex font_mutex_;
  Font font_;
  fluid_synth_t* synth_ = nullptr;
  BYTE running_status_ = 0;
  // Frames rendered since the last voice or playing song; past kQuietFrames (5 s, longer
  // than any reverb tail) the synthesizer is not rendered.
  static constexpr int kQuietFrames = 5 * kOutputRate;
  int quiet_frames_ = 0;
  std::vector<float> left_, right_;
  std::vector<MidiSong*> songs_;
};

class MidiSong {
 public:
  // Null with a short reason when there is no synthesizer (no soundfont) or the file is
  // not a Standard MIDI File.
  static std::unique_ptr<MidiSong> open(const std::string& path, std::string* error = nullptr);
  ~MidiSong();  // stops; sounding notes are released

  void play();
  void stop();
  bool playing() const;
  // Moves to `tick` (clamped to the song); takes effect at once, also while stopped.
  void seek(int tick);
  int position() const;  // current tick
  int length() const;    // ticks to the last event of the longest track
  int division() const;  // ticks per quarter note
  bool at_end() const { return position() >= length(); }
  // Times from the file's tempo map (120 bpm until the first tempo event).
  double ticks_to_ms(int tick) const;
  int ms_to_tick(double ms) const;

  // Called once each time playback reaches the end, on the output thread.
  std::function<void()> OnEnd;

 private:
  friend class Synth;
  friend class Engine;
  MidiSong() = default;
  void check_end();  // after each rendered block: output thread, engine lock held
  // Gives the song its player on `synth` (null: the synthesizer could not be had); a play
  // already asked for starts. False when the song cannot be played.
  bool attach(Synth* synth);

  enum class State { pending, ready, failed };

  struct Tempo {
    int tick;
    int usec_per_quarter;
  };
  std::shared_ptr<Engine> engine_;
  Synth* synth_ = nullptr;
  fluid_player_t* player_ = nullptr;
  State state_ = State::pending;
  std::string smf_;  // the file's bytes, until the player has them
  std::string path_;
  int length_ = 0;
  int division_ = 480;
  std::vector<Tempo> tempo_;
  PresetNeeds needs_;  // what the file's events may select
  bool playing_ = false;
  bool end_reported_ = false;
  int stopped_at_ = 0;
  int pending_seek_ = -1;  // a seek not yet rendered: the position to report meanwhile
};

}  // namespace quba::audio
