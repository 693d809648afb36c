// Test support: the audio layer's output captured through SDL's disk driver, and a
// message poster that records what the layer posts.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "system/audio/engine.h"
#include "system/audio/mmsystem.h"
#include "system/base/message_poster.h"

namespace quba::audio_test {

// A private folder per test with the sound captured to <dir>/out.raw (float stereo) and
// the mixer volumes kept in <dir>/state. Set before the layer's first use. The capture
// runs as fast as the mixer can, or at the pace of real time with Pace::RealTime (for
// tests that compare the sound with what the screen shows meanwhile).
enum class Pace { AsFastAsPossible, RealTime };

class CaptureDir {
 public:
  explicit CaptureDir(const char* driver = "disk", Pace pace = Pace::AsFastAsPossible) {
    // A unit test has no sound device; its driver stays the one that opens nothing.
    if (const char* kind = std::getenv("QUBA_TEST_KIND"); kind && std::string(kind) == "unit") {
      ADD_FAILURE() << "a unit test has no sound: a test that captures it lives under tests/integration";
      driver = "none";
    }
    char tmpl[] = "/tmp/quba-audio-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    raw_ = dir_ + "/out.raw";
    ::setenv("SDL_AUDIODRIVER", driver, 1);
    ::setenv("SDL_DISKAUDIOFILE", raw_.c_str(), 1);
    if (pace == Pace::RealTime) {
      ::unsetenv("SDL_DISKAUDIODELAY");
    } else {
      ::setenv("SDL_DISKAUDIODELAY", "0", 1);
    }
    ::setenv("XDG_STATE_HOME", (dir_ + "/state").c_str(), 1);
  }
  ~CaptureDir() {
    audio::Engine::shutdown();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  const std::string& dir() const { return dir_; }

  // Stops the output (as at program end) and returns every captured sample.
  std::vector<float> finish() {
    audio::Engine::shutdown();
    std::ifstream in(raw_, std::ios::binary);
    std::vector<float> samples;
    float v[2048];
    while (in.read(reinterpret_cast<char*>(v), sizeof v) || in.gcount() > 0) {
      samples.insert(samples.end(), v, v + in.gcount() / sizeof(float));
      if (!in) break;
    }
    return samples;
  }

 private:
  std::string dir_;
  std::string raw_;
};

struct Posted {
  HWND window;
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
};

class MessageLog {
 public:
  MessageLog() {
    set_message_poster([this](HWND w, UINT m, WPARAM wp, LPARAM lp) {
      if (m == 0) return true;  // WM_NULL
      std::lock_guard lock(mutex_);
      log_.push_back({w, m, wp, lp});
      changed_.notify_all();
      return true;
    });
  }
  ~MessageLog() { set_message_poster(nullptr); }

  std::vector<Posted> all() {
    std::lock_guard lock(mutex_);
    return log_;
  }
  std::vector<Posted> of(UINT message) {
    std::lock_guard lock(mutex_);
    std::vector<Posted> r;
    for (const Posted& p : log_) {
      if (p.message == message) r.push_back(p);
    }
    return r;
  }
  // Waits (at most 20 s, a guard against a hang) until `count` messages of the kind came.
  bool wait_for(UINT message, size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] {
      size_t n = 0;
      for (const Posted& p : log_) n += p.message == message;
      return n >= count;
    });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Posted> log_;
};

// Waits until the output has mixed `frames` more frames (a hang guard of 20 s).
inline bool wait_output_frames(uint64_t frames) {
  auto e = audio::Engine::get();
  const uint64_t target = e->frames_rendered() + frames;
  for (int i = 0; i < 20000 && e->frames_rendered() < target; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return e->frames_rendered() >= target;
}

inline WAVEFORMATEX pcm_format(int channels, int rate, int bits, WORD tag = WAVE_FORMAT_PCM) {
  WAVEFORMATEX f{};
  f.wFormatTag = tag;
  f.nChannels = WORD(channels);
  f.nSamplesPerSec = DWORD(rate);
  f.wBitsPerSample = WORD(bits);
  f.nBlockAlign = WORD(channels * bits / 8);
  f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
  return f;
}

// The header's flags as a caller polling a CALLBACK_NULL handle reads them.
inline DWORD flags_of(WAVEHDR& h) { return std::atomic_ref<DWORD>(h.dwFlags).load(); }
inline void wait_done(WAVEHDR& h) {
  for (int i = 0; i < 20000 && !(flags_of(h) & WHDR_DONE); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// A buffer with its header, as a player keeps them.
struct Buffer {
  WAVEHDR header{};
  std::vector<char> data;
  explicit Buffer(std::vector<char> bytes) : data(std::move(bytes)) {
    header.lpData = data.data();
    header.dwBufferLength = DWORD(data.size());
  }
};

template <typename T>
std::vector<char> bytes_of(const std::vector<T>& v) {
  std::vector<char> b(v.size() * sizeof(T));
  std::memcpy(b.data(), v.data(), b.size());
  return b;
}

// First frame whose left or right sample is louder than `above` (by default: not silent),
// or the frame count.
inline size_t first_sound(const std::vector<float>& s, size_t from = 0, float above = 0.0f) {
  for (size_t i = from; i + 1 < s.size(); i += 2) {
    if (std::fabs(s[i]) > above || std::fabs(s[i + 1]) > above) return i / 2;
  }
  return s.size() / 2;
}

}  // namespace quba::audio_test
