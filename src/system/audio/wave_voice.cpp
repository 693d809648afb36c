/*
 * Plays a queue of the caller's WAVEHDR buffers as one source of the mixer. write() appends a
 * buffer together with its end position in input frames; each mix() then decodes just enough
 * queued bytes into the stream, renders it, and hands back the buffers that the play position has
 * passed. feed() and retire() share feed_index_, which indexes into the queue, so popping an entry
 * must adjust it.
 */
#include "system/audio/wave_voice.h"

#include <algorithm>
#include <atomic>

#include "system/base/message_poster.h"

namespace quba::audio {
namespace {

// The caller may poll dwFlags from its own thread (CALLBACK_NULL): write it whole.
void store_flags(WAVEHDR* h, DWORD flags) { std::atomic_ref<DWORD>(h->dwFlags).store(flags); }
DWORD load_flags(WAVEHDR* h) { return std::atomic_ref<DWORD>(h->dwFlags).load(); }

}  // namespace

WaveVoice::WaveVoice(Engine& engine, std::uintptr_t handle, const SourceFormat& format,
                     HWND window)
    : engine_(engine), handle_(handle), format_(format), window_(window), stream_(format.rate) {
  engine_.add_source(this);
}

WaveVoice::~WaveVoice() { engine_.remove_source(this); }

void WaveVoice::write(WAVEHDR* header) {
  const int64_t frames = header->dwBufferLength / DWORD(format_.block_align);
  store_flags(header, (load_flags(header) & ~WHDR_DONE) | WHDR_INQUEUE);
  // Ends are running totals since the last reset: with a block_align of 4, buffers of 400 and 800
  // bytes end at frames 100 and 300.
  written_end_ += frames;
  queue_.push_back({header, written_end_});
}

void WaveVoice::feed(int64_t wanted) {
  wanted = std::min(wanted, written_end_);
  while (stream_.input_end() < wanted && feed_index_ < queue_.size()) {
    WAVEHDR* h = queue_[feed_index_].header;
    // A trailing part of a frame is left out, as in the count made by write(): 10 bytes at a
    // block_align of 4 give 8.
    const size_t whole = h->dwBufferLength / DWORD(format_.block_align) * size_t(format_.block_align);
    const size_t left_frames = (whole - feed_offset_) / size_t(format_.block_align);
    const size_t n = std::min<size_t>(left_frames, size_t(wanted - stream_.input_end()));
    if (n > 0) {
      scratch_.resize(2 * n);
      decode_frames(format_, reinterpret_cast<const unsigned char*>(h->lpData) + feed_offset_, n,
                    scratch_.data());
      stream_.push(scratch_.data(), n);
      feed_offset_ += n * size_t(format_.block_align);
    }
    if (feed_offset_ >= whole) {
      ++feed_index_;
      feed_offset_ = 0;
    }
  }
}

void WaveVoice::hand_back(WAVEHDR* header) {
  // The flags change before the message is posted, so whoever receives it already finds WHDR_DONE
  // set.
  store_flags(header, (load_flags(header) & ~WHDR_INQUEUE) | WHDR_DONE);
  if (window_ != 0) {
    post_window_message(window_, MM_WOM_DONE, WPARAM(handle_),
                        LPARAM(reinterpret_cast<std::intptr_t>(header)));
  }
}

void WaveVoice::retire() {
  while (!queue_.empty() && queue_.front().end <= stream_.position()) {
    WAVEHDR* h = queue_.front().header;
    queue_.pop_front();
    // Popping the front moves each remaining entry down by one index.
    if (feed_index_ > 0) {
      --feed_index_;
    } else {
      feed_offset_ = 0;  // retired before it was decoded (a buffer with no whole frame)
    }
    hand_back(h);
  }
}

void WaveVoice::mix(float* out, int frames, const MixLevels& levels) {
  if (paused_) return;
  feed(stream_.input_wanted(frames));
  stream_.render(out, frames, levels.wave.left, levels.wave.right);
  retire();
}

void WaveVoice::reset() {
  std::deque<Queued> queued;
  queued.swap(queue_);
  feed_index_ = 0;
  feed_offset_ = 0;
  // Must restart together with the stream's position, because retire() compares buffer ends with
  // it.
  written_end_ = 0;
  stream_.clear();
  for (const Queued& q : queued) hand_back(q.header);
}

}  // namespace quba::audio
