// cdaudio: the audio tracks of a drive letter, read digitally from the disc (an optical
// drive through libcdio-paranoia, a CUE/BIN image through libcdio) by a reader thread
// into a ring of about two seconds, which the mixer plays at the CD-audio volume.
// The output thread never waits on the disc: it takes what the ring holds.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "system/audio/engine.h"
#include "system/drives/disc.h"
#include "system/drives/drives.h"
#include "system/mci/backend.h"

namespace quba::mci {
namespace {

using drives::kFramesPerSector;

constexpr int kChunkSectors = 15;            // one fifth of a second per read
constexpr int kRingSectors = 150;            // two seconds
constexpr int kPrefillSectors = 2 * kChunkSectors;

class CDAudio final : public Backend, public audio::MixerSource {
 public:
  CDAudio(std::shared_ptr<audio::Engine> engine, std::unique_ptr<drives::Disc> disc)
      : engine_(std::move(engine)), disc_(std::move(disc)), ring_(size_t(kRingSectors) * kFramesPerSector * 2) {
    for (const drives::Track& t : disc_->tracks()) {
      if (t.audio) end_ = t.end;
    }
    start_ = disc_->tracks().front().start;
    pos_ = start_;
    engine_->add_source(this);
  }
  ~CDAudio() override {
    stop();
    engine_->remove_source(this);
  }

  DWORD default_format() const override { return MCI_FORMAT_MSF; }
  bool supports(DWORD f) const override {
    return f == MCI_FORMAT_MILLISECONDS || f == MCI_FORMAT_MSF || f == MCI_FORMAT_TMSF;
  }
  int64_t start() const override { return start_; }
  int64_t end() const override { return std::max(end_, start_); }
  int tracks() const override { return int(disc_->tracks().size()); }
  int64_t track_start(int track) const override {
    const auto& t = disc_->tracks();
    return track >= 1 && size_t(track) <= t.size() ? t[size_t(track - 1)].start : start_;
  }

  int64_t position() const override {
    std::lock_guard lock(engine_->mutex());
    return playing_ ? play_from_ + int64_t(consumed_ / kFramesPerSector) : pos_;
  }
  bool playing() const override {
    std::lock_guard lock(engine_->mutex());
    return playing_;
  }
  void seek(int64_t units) override {
    stop();
    std::lock_guard lock(engine_->mutex());
    pos_ = std::clamp<int64_t>(units, start_, end());
  }

  MCIERROR play(EndHandler on_end) override {
    stop();
    int64_t from;
    {
      std::lock_guard lock(engine_->mutex());
      from = pos_;
    }
    // Data tracks are skipped: the play starts at the next audio sector.
    from = next_audio(from);
    if (from >= end()) {
      std::lock_guard lock(engine_->mutex());
      pos_ = end();
      if (on_end) on_end(true);
      return 0;
    }
    // The first part is read here, so a disc that cannot be read fails the play at once.
    std::vector<int16_t> first(size_t(kPrefillSectors) * kFramesPerSector * 2);
    const int n = int(std::min<int64_t>(kPrefillSectors, end() - from));
    if (!read_span(from, n, first.data())) return MCIERR_HARDWARE;
    {
      std::lock_guard ring(ring_mutex_);
      head_ = tail_ = 0;
      std::copy_n(first.begin(), size_t(n) * kFramesPerSector * 2, ring_.begin());
      tail_ = size_t(n) * kFramesPerSector;
      read_at_ = next_audio(from + n);
      reader_done_ = read_at_ >= end();
      reader_failed_ = false;
      quit_ = false;
    }
    {
      std::lock_guard lock(engine_->mutex());
      on_end_ = std::move(on_end);
      play_from_ = from;
      consumed_ = 0;
      playing_ = true;
    }
    reader_ = std::thread([this] { read_ahead(); });
    return 0;
  }

  void stop() override {
    {
      std::lock_guard lock(engine_->mutex());
      if (playing_) pos_ = std::min(end(), play_from_ + int64_t(consumed_ / kFramesPerSector));
      playing_ = false;
    }
    {
      std::lock_guard ring(ring_mutex_);
      quit_ = true;
    }
    space_.notify_all();
    if (reader_.joinable()) reader_.join();
  }

  double ms_from_units(int64_t u) const override { return double(u) * 1000.0 / drives::kSectorsPerSecond; }
  int64_t units_from_ms(double ms) const override {
    return int64_t(std::llround(ms * drives::kSectorsPerSecond / 1000.0));
  }

  void mix(float* out, int frames, const audio::MixLevels& levels) override {
    if (!playing_) return;
    bool drained = false, failed = false;
    {
      std::lock_guard ring(ring_mutex_);
      const size_t cap = ring_.size() / 2;
      size_t avail = tail_ - head_;
      const size_t n = std::min(avail, size_t(frames));
      for (size_t i = 0; i < n; ++i) {
        const size_t at = (head_ + i) % cap * 2;
        out[2 * i] += float(ring_[at]) / 32768.0f * levels.cd.left;
        out[2 * i + 1] += float(ring_[at + 1]) / 32768.0f * levels.cd.right;
      }
      head_ += n;
      avail -= n;
      consumed_ += n;
      drained = avail == 0 && (reader_done_ || reader_failed_);
      failed = reader_failed_;
    }
    space_.notify_one();
    if (drained) {
      playing_ = false;
      pos_ = failed ? std::min(end(), play_from_ + int64_t(consumed_ / kFramesPerSector)) : end();
      if (on_end_) on_end_(!failed);
    }
  }

 private:
  int64_t next_audio(int64_t lsn) const {
    for (const drives::Track& t : disc_->tracks()) {
      if (lsn < t.end && t.audio) return std::max<int64_t>(lsn, t.start);
    }
    return end();
  }

  // Reads `count` sectors from `lsn`; the span lies in audio tracks (data sectors between
  // them are never asked for: the caller moves past them).
  bool read_span(int64_t lsn, int count, int16_t* out) { return disc_->read_audio(int32_t(lsn), count, out); }

  // The reader thread: keeps the ring filled until the end of the disc, a stop or an error.
  void read_ahead() {
    std::vector<int16_t> chunk(size_t(kChunkSectors) * kFramesPerSector * 2);
    const size_t cap = ring_.size() / 2;
    for (;;) {
      int64_t at;
      {
        std::unique_lock ring(ring_mutex_);
        space_.wait(ring, [&] { return quit_ || cap - (tail_ - head_) >= size_t(kChunkSectors) * kFramesPerSector; });
        if (quit_ || reader_done_) return;
        at = read_at_;
      }
      // Within one track at a time, so no read crosses into a data track.
      int64_t track_end = end();
      for (const drives::Track& t : disc_->tracks()) {
        if (at >= t.start && at < t.end) track_end = t.end;
      }
      const int n = int(std::min<int64_t>(kChunkSectors, track_end - at));
      const bool ok = read_span(at, n, chunk.data());
      std::lock_guard ring(ring_mutex_);
      if (!ok) {
        reader_failed_ = true;
        return;
      }
      for (size_t i = 0; i < size_t(n) * kFramesPerSector; ++i) {
        const size_t to = (tail_ + i) % cap * 2;
        ring_[to] = chunk[2 * i];
        ring_[to + 1] = chunk[2 * i + 1];
      }
      tail_ += size_t(n) * kFramesPerSector;
      read_at_ = next_audio(at + n);
      if (read_at_ >= end()) {
        reader_done_ = true;
        return;
      }
    }
  }

  std::shared_ptr<audio::Engine> engine_;
  std::unique_ptr<drives::Disc> disc_;
  int64_t start_ = 0, end_ = 0;

  // Engine lock.
  bool playing_ = false;
  int64_t pos_ = 0;
  int64_t play_from_ = 0;
  EndHandler on_end_;

  // Ring lock: held by the reader only to copy, never while reading the disc.
  std::mutex ring_mutex_;
  std::condition_variable space_;
  std::vector<int16_t> ring_;
  size_t head_ = 0, tail_ = 0;  // frames taken and put, counted from the play's start
  size_t consumed_ = 0;         // frames mixed (also under the engine lock's mix)
  int64_t read_at_ = 0;
  bool reader_done_ = false, reader_failed_ = false, quit_ = false;
  std::thread reader_;
};

}  // namespace

std::unique_ptr<Backend> open_cdaudio(const std::string& drive, MCIERROR& error) {
  // The element is a drive: a letter and a colon, optionally a separator after it.
  const bool is_drive = drive.size() >= 2 && std::isalpha(static_cast<unsigned char>(drive[0])) && drive[1] == ':' &&
                        (drive.size() == 2 || (drive.size() == 3 && (drive[2] == '\\' || drive[2] == '/')));
  const auto place = is_drive ? drives::place_of(drive[0]) : std::nullopt;
  if (!place || place->kind == drives::Place::Kind::Fixed) {
    error = MCIERR_INVALID_DEVICE_NAME;
    return nullptr;
  }
  auto disc = drives::Disc::open(*place);
  if (!disc) {
    error = MCIERR_DEVICE_NOT_READY;
    return nullptr;
  }
  auto engine = audio::Engine::get();
  if (!engine) {
    error = MCIERR_HARDWARE;
    return nullptr;
  }
  return std::make_unique<CDAudio>(std::move(engine), std::move(disc));
}

}  // namespace quba::mci
