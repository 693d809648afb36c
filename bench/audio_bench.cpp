// The audio layer's mixer: the cost of one second of sound for 1, 4 and 16 voices (as
// "x_realtime", seconds of sound mixed per second of CPU; its inverse is the share of
// real time the mixer takes), and the latency from waveOutWrite to the first of the
// written samples reaching the output callback.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "system/audio/engine.h"
#include "system/audio/mmsystem.h"
#include "system/audio/wave_voice.h"

namespace {

using namespace quba;

// An engine whose output was stopped: the benchmark alone pulls its blocks.
std::shared_ptr<audio::Engine> quiet_engine() {
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  ::setenv("XDG_STATE_HOME", "/tmp/quba-audio-bench-state", 1);
  auto e = audio::Engine::get();
  audio::Engine::shutdown();
  return e;
}

void mix_voices(benchmark::State& state, int rate, int channels) {
  auto engine = quiet_engine();
  const int voices = int(state.range(0));
  audio::SourceFormat format;
  format.type = audio::SampleType::S16;
  format.channels = channels;
  format.rate = rate;
  format.block_align = 2 * channels;
  format.to_left[0] = 1;
  format.to_right[channels - 1] = 1;
  // One second of a tone per voice, written again before each second is mixed.
  std::vector<int16_t> tone(size_t(rate * channels));
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = int16_t(3000 * std::sin(0.05 * double(i)));
  std::vector<std::unique_ptr<audio::WaveVoice>> v;
  std::vector<WAVEHDR> headers(static_cast<size_t>(voices));
  for (int i = 0; i < voices; ++i) {
    v.push_back(std::make_unique<audio::WaveVoice>(*engine, 0x9000 + i, format, 0));
    headers[size_t(i)].lpData = reinterpret_cast<char*>(tone.data());
    headers[size_t(i)].dwBufferLength = DWORD(tone.size() * 2);
    headers[size_t(i)].dwFlags = WHDR_PREPARED;
  }
  std::vector<float> block(2 * audio::kOutputBlockFrames);
  for (auto _ : state) {
    std::lock_guard lock(engine->mutex());
    for (int i = 0; i < voices; ++i) {
      v[size_t(i)]->reset();
      v[size_t(i)]->write(&headers[size_t(i)]);
    }
    for (int done = 0; done < audio::kOutputRate; done += audio::kOutputBlockFrames) {
      engine->render(block.data(), audio::kOutputBlockFrames);
    }
    benchmark::DoNotOptimize(block.data());
  }
  state.counters["x_realtime"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
  std::lock_guard lock(engine->mutex());
  v.clear();
}

// 22.05 kHz mono 16-bit, resampled: the clip's sound track.
void BM_MixResampledVoices(benchmark::State& state) { mix_voices(state, 22050, 1); }
// 44.1 kHz stereo 16-bit: passes straight through.
void BM_MixNativeVoices(benchmark::State& state) { mix_voices(state, 44100, 2); }
BENCHMARK(BM_MixResampledVoices)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MixNativeVoices)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

// waveOutWrite to the first written sample in the mixed block handed to the output.
// The output runs at the real-time pace (SDL's disk driver writing to /dev/null).
void BM_WriteToOutputLatency(benchmark::State& state) {
  audio::Engine::shutdown();
  ::setenv("SDL_AUDIODRIVER", "disk", 1);
  ::setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
  ::unsetenv("SDL_DISKAUDIODELAY");
  auto engine = audio::Engine::get();
  std::atomic<int64_t> heard_at{0};
  engine->set_render_observer([&](const float* out, int frames) {
    for (int i = 0; i < 2 * frames; ++i) {
      if (out[i] != 0) {
        if (heard_at == 0) heard_at = std::chrono::steady_clock::now().time_since_epoch().count();
        return;
      }
    }
  });
  WAVEFORMATEX f{WAVE_FORMAT_PCM, 2, 44100, 44100 * 4, 4, 16, 0};
  HWAVEOUT h = nullptr;
  waveOutOpen(&h, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL);
  std::vector<int16_t> data(2 * 256, 5000);
  WAVEHDR hdr{};
  hdr.lpData = reinterpret_cast<char*>(data.data());
  hdr.dwBufferLength = DWORD(data.size() * 2);
  waveOutPrepareHeader(h, &hdr, sizeof hdr);
  std::mt19937 random(1);
  for (auto _ : state) {
    // Start at a random point of the output's block period.
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 12000));
    heard_at = 0;
    const auto start = std::chrono::steady_clock::now();
    waveOutWrite(h, &hdr, sizeof hdr);
    while (heard_at == 0) std::this_thread::yield();
    state.SetIterationTime(double(heard_at - start.time_since_epoch().count()) * 1e-9);
    while (!(hdr.dwFlags & WHDR_DONE)) std::this_thread::yield();
  }
  waveOutUnprepareHeader(h, &hdr, sizeof hdr);
  waveOutClose(h);
  engine->set_render_observer(nullptr);
}
BENCHMARK(BM_WriteToOutputLatency)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
