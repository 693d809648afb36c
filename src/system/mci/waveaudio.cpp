// waveaudio: every file libsndfile reads (WAV of the common encodings, FLAC, Ogg, MP3),
// decoded whole at open and played through the mixer at the wave-out volume.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "system/audio/audio_module.h"
#include "system/audio/engine.h"
#include "system/audio/sound_file_io.h"
#include "system/audio/voice_stream.h"
#include "system/kernel/files.h"
#include "system/mci/backend.h"

namespace quba::mci {
namespace {

class WaveAudio final : public Backend, public audio::MixerSource {
 public:
  WaveAudio(std::shared_ptr<audio::Engine> engine, int rate, std::vector<float> stereo)
      : engine_(std::move(engine)), rate_(rate), samples_(std::move(stereo)), frames_(int64_t(samples_.size() / 2)),
        stream_(rate) {
    engine_->add_source(this);
  }
  ~WaveAudio() override { engine_->remove_source(this); }

  DWORD default_format() const override { return MCI_FORMAT_MILLISECONDS; }
  bool supports(DWORD f) const override { return f == MCI_FORMAT_MILLISECONDS || f == MCI_FORMAT_SAMPLES; }
  int64_t end() const override { return frames_; }

  int64_t position() const override {
    std::lock_guard lock(engine_->mutex());
    return playing_ ? std::min(frames_, base_ + stream_.position()) : pos_;
  }
  bool playing() const override {
    std::lock_guard lock(engine_->mutex());
    return playing_;
  }
  void seek(int64_t units) override {
    std::lock_guard lock(engine_->mutex());
    playing_ = false;
    pos_ = std::clamp<int64_t>(units, 0, frames_);
  }
  MCIERROR play(EndHandler on_end) override {
    std::lock_guard lock(engine_->mutex());
    on_end_ = std::move(on_end);
    stream_.clear();
    base_ = fed_ = pos_;
    playing_ = true;
    return 0;
  }
  void stop() override {
    std::lock_guard lock(engine_->mutex());
    if (!playing_) return;
    pos_ = std::min(frames_, base_ + stream_.position());
    playing_ = false;
  }

  double ms_from_units(int64_t u) const override { return double(u) * 1000.0 / rate_; }
  int64_t units_from_ms(double ms) const override { return int64_t(std::llround(ms * rate_ / 1000.0)); }

  void mix(float* out, int frames, const audio::MixLevels& levels) override {
    if (!playing_) return;
    const int64_t wanted = std::min(frames_, base_ + stream_.input_wanted(frames));
    if (wanted > fed_) {
      stream_.push(&samples_[size_t(fed_) * 2], size_t(wanted - fed_));
      fed_ = wanted;
    }
    stream_.render(out, frames, levels.wave.left, levels.wave.right);
    if (fed_ >= frames_ && base_ + stream_.position() >= frames_) {
      playing_ = false;
      pos_ = frames_;
      if (on_end_) on_end_(true);
    }
  }

 private:
  std::shared_ptr<audio::Engine> engine_;
  int rate_;
  std::vector<float> samples_;  // stereo frames at the file's rate
  int64_t frames_;
  audio::VoiceStream stream_;
  bool playing_ = false;
  int64_t pos_ = 0;   // position while stopped
  int64_t base_ = 0;  // the frame the stream's timeline starts at
  int64_t fed_ = 0;   // next frame to push into the stream
  EndHandler on_end_;
};

}  // namespace

std::unique_ptr<Backend> open_waveaudio(const std::string& path, MCIERROR& error) {
  auto file = kernel::InputFile::open(path);
  if (!file) {
    // No file (a folder is none either); a FIFO, device or unreadable file cannot be played.
    const bool missing = file.status.code == kernel::FileErrc::not_found || kernel::directory_exists(path);
    error = missing ? MCIERR_FILE_NOT_FOUND : MCIERR_INVALID_FILE;
    return nullptr;
  }
  // Without the audio module nothing decodes and nothing could be heard.
  const audio::AudioModule* lib = audio::audio_module();
  if (!lib) {
    error = MCIERR_WAVE_OUTPUTSUNSUITABLE;
    return nullptr;
  }
  // libsndfile reads through the file layer, which opens regular files only and never
  // blocks on one.
  audio::SoundFileIo io{&*file};
  SF_VIRTUAL_IO calls = audio::SoundFileIo::calls();
  SF_INFO info{};
  SNDFILE* f = lib->sf_open_virtual(&calls, SFM_READ, &info, &io);
  if (!f) {
    error = MCIERR_INVALID_FILE;
    return nullptr;
  }
  std::vector<float> stereo;
  const bool usable = info.channels >= 1 && info.channels <= 64 && info.samplerate >= 1 && info.samplerate <= 768000;
  if (usable) {
    // Read until the data ends, whatever the header claims: a file that lies about its
    // size costs only what it holds.
    std::vector<float> block(size_t(4096) * size_t(info.channels));
    for (;;) {
      const sf_count_t n = lib->sf_readf_float(f, block.data(), 4096);
      if (n <= 0) break;
      for (sf_count_t i = 0; i < n; ++i) {
        const float* fr = &block[size_t(i) * size_t(info.channels)];
        const float l = fr[0], r = info.channels > 1 ? fr[1] : fr[0];
        stereo.push_back(std::isfinite(l) ? std::clamp(l, -1.0f, 1.0f) : 0.0f);
        stereo.push_back(std::isfinite(r) ? std::clamp(r, -1.0f, 1.0f) : 0.0f);
      }
    }
  }
  lib->sf_close(f);
  // A file without one frame of sound cannot be played.
  if (!usable || stereo.empty()) {
    error = MCIERR_INVALID_FILE;
    return nullptr;
  }
  auto engine = audio::Engine::get();
  if (!engine) {
    error = MCIERR_WAVE_OUTPUTSUNSUITABLE;
    return nullptr;
  }
  return std::make_unique<WaveAudio>(std::move(engine), info.samplerate, std::move(stereo));
}

}  // namespace quba::mci
