// sequencer: Standard MIDI Files (format 0 and 1, also wrapped as RMID) played through
// the MIDI-out synthesizer, so the MIDI-out volume applies.
#include <cmath>

#include "system/audio/mmsystem.h"
#include "system/audio/synth.h"
#include "system/kernel/files.h"
#include "system/mci/backend.h"

namespace quba::mci {
namespace {

class Sequencer final : public Backend {
 public:
  explicit Sequencer(std::unique_ptr<audio::MidiSong> song) : song_(std::move(song)) {}
  ~Sequencer() override {
    song_->OnEnd = nullptr;
    song_.reset();
  }

  DWORD default_format() const override { return MCI_FORMAT_MILLISECONDS; }
  bool supports(DWORD f) const override { return f == MCI_FORMAT_MILLISECONDS; }
  int64_t end() const override { return song_->length(); }
  int64_t position() const override { return song_->position(); }
  bool playing() const override { return song_->playing(); }
  void seek(int64_t units) override {
    song_->stop();
    song_->seek(int(units));
  }
  MCIERROR play(EndHandler on_end) override {
    // The song keeps the synthesizer ringing after its last event until stopped: at the
    // end it is stopped there, so the position stays at the end and the mode is stopped.
    audio::MidiSong* song = song_.get();
    song_->OnEnd = [song, on_end = std::move(on_end)] {
      song->stop();
      if (on_end) on_end(true);
    };
    song_->play();
    return 0;
  }
  void stop() override { song_->stop(); }

  double ms_from_units(int64_t u) const override { return song_->ticks_to_ms(int(u)); }
  int64_t units_from_ms(double ms) const override { return song_->ms_to_tick(ms); }

 private:
  std::unique_ptr<audio::MidiSong> song_;
};

}  // namespace

std::unique_ptr<Backend> open_sequencer(const std::string& path, MCIERROR& error) {
  const auto real = kernel::resolve_path(path);
  if (!real || !kernel::file_exists(*real)) {
    error = MCIERR_FILE_NOT_FOUND;
    return nullptr;
  }
  if (midiOutGetNumDevs() == 0) {
    error = MCIERR_SEQ_NOMIDIPRESENT;
    return nullptr;
  }
  auto song = audio::MidiSong::open(*real);
  // A song without one tick of music cannot be played.
  if (!song || song->length() <= 0) {
    error = MCIERR_INVALID_FILE;
    return nullptr;
  }
  return std::make_unique<Sequencer>(std::move(song));
}

}  // namespace quba::mci
