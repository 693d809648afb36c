#include "aviplay/avifile/sound_track.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>

#include "system/codecs/codecs.h"

namespace quba::avi {

namespace {

// Packets (or blocks) decoded before a jump's target, so that a codec that remembers
// earlier frames (MDCT overlap, MP3's bit reservoir, SBR) gives the same frames at the
// target as it does playing straight through.
constexpr std::uint64_t kPrerollPackets = 8;
constexpr std::uint64_t kPrerollFrames = 8192;
constexpr std::uint64_t kPrerollBytes = 32 * 1024;
// A jump to a frame within this time of the track's start decodes from the start: exact
// for every codec, also those whose decoder draws random numbers (AC-3's dither, AAC's
// noise substitution), and what every new pass of a clip does.
constexpr std::uint64_t kFromStartMs = 20000;
// Bytes of a byte stream decoded in one step.
constexpr std::size_t kPieceBytes = 64 * 1024;
// A chunk larger than this is no sound packet: it is skipped.
constexpr std::uint32_t kMaxPacketBytes = 8u << 20;
// First chunks tried for the PCM layout.
constexpr std::size_t kProbeChunks = 16;
// Frames of one packet at most, taken from a stream header.
constexpr std::uint64_t kMaxPacketFrames = 1u << 20;

std::uint64_t ms_to_frames(std::uint64_t ms, int rate) { return ms * std::uint64_t(rate) / 1000; }

}  // namespace

std::unique_ptr<SoundTrack> SoundTrack::open(const ByteSource& source,
                                             std::vector<IndexEntry> chunks,
                                             const AVISTREAMINFOA& info,
                                             const std::vector<std::uint8_t>& format) {
  if (format.size() < 16) return nullptr;
  WAVEFORMATEX w{};
  std::memcpy(&w, format.data(), std::min(sizeof w, format.size()));
  codecs::AudioFormat f;
  f.tag = w.wFormatTag;
  f.channels = w.nChannels;
  f.rate = int(std::min<DWORD>(w.nSamplesPerSec, 1u << 30));
  f.block_align = w.nBlockAlign;
  f.bits = w.wBitsPerSample;
  f.bytes_per_second = w.nAvgBytesPerSec;
  f.packets = info.dwSampleSize == 0;
  if (format.size() > 18) {
    std::size_t n = std::min<std::size_t>(w.cbSize, format.size() - 18);
    f.extra = std::span<const std::uint8_t>(format.data() + 18, n);
  }
  std::unique_ptr<SoundTrack> t(new SoundTrack);
  t->decoder_ = codecs::open_audio_decoder(f);
  if (!t->decoder_) return nullptr;
  t->source_ = &source;
  chunks.erase(
      std::remove_if(chunks.begin(), chunks.end(), [](const IndexEntry& e) { return e.size == 0; }),
      chunks.end());
  if (chunks.empty()) return nullptr;
  t->chunks_ = std::move(chunks);
  t->byte_starts_.reserve(t->chunks_.size() + 1);
  t->byte_starts_.push_back(0);
  for (const IndexEntry& e : t->chunks_) t->byte_starts_.push_back(t->byte_starts_.back() + e.size);
  t->block_ = std::size_t(std::max<int>(f.block_align, 1));
  t->mode_ = f.packets ? Mode::Packets : t->decoder_->parsed() ? Mode::ParsedBytes : Mode::Blocks;
  if (!t->measure(info)) return nullptr;
  return t;
}

SoundTrack::~SoundTrack() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  work_.notify_all();
  if (worker_.joinable()) worker_.join();
}

bool SoundTrack::read_bytes(std::uint64_t byte, std::size_t n,
                            std::vector<std::uint8_t>& out) const {
  out.resize(n);
  auto it = std::upper_bound(byte_starts_.begin(), byte_starts_.end(), byte);
  std::size_t e = std::size_t(it - byte_starts_.begin()) - 1;
  std::size_t done = 0;
  while (done < n && e < chunks_.size()) {
    std::uint64_t within = byte - byte_starts_[e];
    std::size_t take = std::size_t(std::min<std::uint64_t>(n - done, chunks_[e].size - within));
    if (take && !source_->read(chunks_[e].offset + within, out.data() + done, take)) return false;
    done += take;
    byte += take;
    ++e;
  }
  out.resize(done);
  return true;
}

std::uint64_t SoundTrack::take_frames() {
  std::vector<std::uint8_t>& pcm = decoder_->pcm();
  const std::uint64_t n = pcm.size() / frame_bytes();
  pcm.clear();
  return n;
}

std::uint64_t SoundTrack::frames_of_lone_chunk(std::size_t k) {
  if (!decoder_->restart()) return 0;
  std::vector<std::uint8_t> bytes;
  const IndexEntry& e = chunks_[k];
  if (e.size > kMaxPacketBytes || !read_bytes(byte_starts_[k], e.size, bytes)) return 0;
  decoder_->feed(bytes.data(), bytes.size());
  decoder_->finish();
  return take_frames();
}

// The layout from the first frames decoded, the length from the index (see the header).
bool SoundTrack::measure(const AVISTREAMINFOA& info) {
  std::vector<std::uint8_t> bytes;
  std::uint64_t first_frames = 0;
  bool first_gave = false;
  for (std::size_t k = 0; k < std::min(chunks_.size(), kProbeChunks); ++k) {
    const IndexEntry& e = chunks_[k];
    std::size_t n = std::min<std::size_t>(e.size, kMaxPacketBytes);
    if (!read_bytes(byte_starts_[k], n, bytes)) break;
    decoder_->feed(bytes.data(), bytes.size());
    if (!decoder_->pcm().empty()) {
      if (k == 0) first_gave = true;
      break;
    }
  }
  channels_ = decoder_->channels();
  rate_ = decoder_->rate();
  if (channels_ <= 0 || rate_ <= 0) return false;
  if (first_gave) first_frames = decoder_->pcm().size() / frame_bytes();
  decoder_->pcm().clear();

  // The header's time for a number of stream units, in PCM frames.
  auto header_frames = [&](std::uint64_t units) -> std::uint64_t {
    if (info.dwRate == 0) return 0;
    unsigned __int128 f =
        (unsigned __int128)units * info.dwScale * std::uint64_t(rate_) / info.dwRate;
    return std::uint64_t(std::min<unsigned __int128>(f, std::numeric_limits<std::uint32_t>::max()));
  };
  std::uint64_t length = 0;
  switch (mode_) {
    case Mode::Packets: {
      std::uint64_t per = 0;
      if (info.dwRate && info.dwScale &&
          (std::uint64_t(info.dwScale) * std::uint64_t(rate_)) % info.dwRate == 0)
        per = header_frames(1);
      if (per == 0 || per > kMaxPacketFrames) per = first_frames;
      unit_frames_ = per;
      const std::uint64_t n = chunks_.size();
      std::uint64_t last = frames_of_lone_chunk(n - 1);
      if (n == 1) {
        length = last;
      } else {
        if (last == 0 || last > per) last = per;
        length = (n - 1) * per + last;
      }
      break;
    }
    case Mode::Blocks: {
      std::uint64_t per = std::uint64_t(decoder_->samples_in(block_));
      if (per == 0 || per > kMaxPacketFrames) {
        // One block alone, decoded.
        decoder_->restart();
        if (read_bytes(0, block_, bytes) && bytes.size() == block_) {
          decoder_->feed(bytes.data(), bytes.size());
          decoder_->finish();
          per = take_frames();
        }
      }
      unit_frames_ = per;
      length = total_bytes() / block_ * per;
      break;
    }
    case Mode::ParsedBytes: {
      if (info.dwSampleSize) length = header_frames(total_bytes() / info.dwSampleSize);
      break;
    }
  }
  if (!decoder_->restart()) return false;
  constexpr std::uint64_t kLongMax = std::uint64_t(std::numeric_limits<LONG>::max());
  length_ = std::min(length, kLongMax);
  ahead_ = std::max<std::uint64_t>(ms_to_frames(kAheadMs, rate_), 1);
  behind_ = ms_to_frames(kBehindMs, rate_);
  return true;
}

bool SoundTrack::read(std::uint64_t first, std::uint64_t count, std::uint8_t* dst) {
  if (count == 0) return true;
  if (first > length_ || count > length_ - first) return false;
  const std::size_t fb = frame_bytes();
  std::unique_lock lock(mutex_);
  if (!worker_.joinable()) {
    jump_ = true;
    target_ = begin_ = end_ = first;
    ++generation_;
    worker_ = std::thread([this] { run(); });
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReadWaitMs);
  for (;;) {
    const bool inside = first >= begin_ && first <= end_ + ahead_;
    if (inside && (first + count <= end_ || at_end_)) {
      // What the decoder gave, then silence where it gave out.
      const std::uint64_t have = first >= end_ ? 0 : std::min(count, end_ - first);
      if (have) std::memcpy(dst, window_.data() + (first - begin_) * fb, std::size_t(have * fb));
      if (have < count) std::memset(dst + have * fb, 0, std::size_t((count - have) * fb));
      clock_ = first + count;
      wanted_ = 0;
      lock.unlock();
      work_.notify_one();
      return true;
    }
    if (!inside) {
      // A jump: the window starts again at the target.
      jump_ = true;
      target_ = begin_ = end_ = first;
      ++generation_;
      window_.clear();
      window_.shrink_to_fit();
      at_end_ = false;
    }
    clock_ = first;
    wanted_ = first + count;
    work_.notify_one();
    if (ready_.wait_until(lock, deadline) == std::cv_status::timeout &&
        !(first >= begin_ && (first + count <= end_ || at_end_))) {
      wanted_ = 0;
      return false;
    }
  }
}

bool SoundTrack::wants_more() const {
  if (at_end_ || end_ >= length_) return false;
  return end_ < std::max(clock_ + ahead_, wanted_);
}

void SoundTrack::run() {
  std::vector<std::uint8_t> scratch;
  std::unique_lock lock(mutex_);
  for (;;) {
    work_.wait(lock, [&] { return stop_ || jump_ || wants_more(); });
    if (stop_) return;
    std::uint64_t generation = generation_;
    if (jump_) {
      jump_ = false;
      const std::uint64_t target = target_;
      lock.unlock();
      position(target);
      lock.lock();
      continue;  // a newer jump may have come meanwhile
    }
    const std::uint64_t first = decoded_at_;
    lock.unlock();
    const bool more = step(scratch);
    std::vector<std::uint8_t>& pcm = decoder_->pcm();
    const std::uint64_t n = pcm.size() / frame_bytes();
    decoded_at_ += n;
    lock.lock();
    if (generation == generation_) {
      append(pcm.data(), first, n);
      if (!more) at_end_ = true;
      if (end_ >= length_) at_end_ = true;
    }
    pcm.clear();
    ready_.notify_all();
  }
}

// Sets the decoder up to give frames from a little before `target` on.
void SoundTrack::position(std::uint64_t target) {
  decoder_->restart();
  finished_ = false;
  if (target <= ms_to_frames(kFromStartMs, rate_)) target = 0;
  switch (mode_) {
    case Mode::Packets: {
      std::uint64_t k = unit_frames_ ? target / unit_frames_ : 0;
      const std::uint64_t pre =
          std::max(kPrerollPackets, unit_frames_ ? kPrerollFrames / unit_frames_ + 1 : 0);
      k = std::min<std::uint64_t>(k > pre ? k - pre : 0, chunks_.size());
      next_chunk_ = k;
      decoded_at_ = k * unit_frames_;
      break;
    }
    case Mode::Blocks: {
      std::uint64_t b = unit_frames_ ? target / unit_frames_ : 0;
      const std::uint64_t pre = unit_frames_ ? kPrerollFrames / unit_frames_ + 1 : 0;
      b = b > pre ? b - pre : 0;
      b = std::min<std::uint64_t>(b, total_bytes() / block_);
      next_byte_ = b * block_;
      decoded_at_ = b * unit_frames_;
      break;
    }
    case Mode::ParsedBytes: {
      // Frames and bytes stand in proportion: near enough for a stream of equal frames.
      const std::uint64_t total = total_bytes();
      std::uint64_t byte = length_ ? std::uint64_t((unsigned __int128)target * total / length_) : 0;
      byte = byte > kPrerollBytes ? byte - kPrerollBytes : 0;
      next_byte_ = byte;
      decoded_at_ = total ? std::uint64_t((unsigned __int128)byte * length_ / total) : 0;
      break;
    }
  }
}

// Decodes the next piece of the track; false once the decoder has given everything.
bool SoundTrack::step(std::vector<std::uint8_t>& scratch) {
  if (finished_) return false;
  if (mode_ == Mode::Packets) {
    if (next_chunk_ < chunks_.size()) {
      const std::size_t k = std::size_t(next_chunk_++);
      const IndexEntry& e = chunks_[k];
      if (e.size <= kMaxPacketBytes && read_bytes(byte_starts_[k], e.size, scratch))
        decoder_->feed(scratch.data(), scratch.size());
      return true;
    }
  } else if (next_byte_ < total_bytes()) {
    std::size_t n = std::size_t(std::min<std::uint64_t>(kPieceBytes, total_bytes() - next_byte_));
    if (!read_bytes(next_byte_, n, scratch) || scratch.empty()) {
      next_byte_ = total_bytes();
    } else {
      next_byte_ += scratch.size();
      decoder_->feed(scratch.data(), scratch.size());
      return true;
    }
  }
  decoder_->finish();
  finished_ = true;
  return false;
}

// Frames [first, first + n) of the track, as decoded: the part from end_ on joins the
// window; the window's front, well behind the last read, goes.
void SoundTrack::append(const std::uint8_t* pcm, std::uint64_t first, std::uint64_t n) {
  const std::size_t fb = frame_bytes();
  std::uint64_t stop = std::min(first + n, length_);
  if (stop <= end_) return;
  if (first > end_) {
    // Nothing decoded for these frames: silence.
    window_.resize(window_.size() + std::size_t((first - end_) * fb), 0);
    end_ = first;
  }
  const std::uint64_t skip = end_ - first;
  window_.insert(window_.end(), pcm + skip * fb, pcm + (stop - first) * fb);
  end_ = stop;
  const std::uint64_t keep_from = clock_ > behind_ ? clock_ - behind_ : 0;
  if (keep_from > begin_ + behind_ && keep_from <= end_) {
    window_.erase(window_.begin(), window_.begin() + std::ptrdiff_t((keep_from - begin_) * fb));
    begin_ = keep_from;
  }
}

}  // namespace quba::avi
