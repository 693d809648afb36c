// The music devices:
//   BM_SongRender       the default song through the MCI sequencer and the synthesizer,
//                       rendered as fast as the mixer can: seconds of music per CPU second
//                       ("x_realtime"), and the same file rendered by the `fluidsynth`
//                       command with the same soundfont and gain (its wall time, measured
//                       once in the same run): "ratio_to_fluidsynth" is our time over its.
//                       The first pass is measured for level: RMS in dBFS, peak, clipped
//                       samples, length; QUBA_SONG_WAV=<path> also writes it as a WAV.
//   BM_SoundfontLoad    the synthesizer made with the default soundfont: with all its
//                       presets (0) and with only those the default song may select (1),
//                       as the saver makes it: milliseconds a load, the presets loaded,
//                       "heap_mb" the allocator's bytes in use that the synthesizer holds,
//                       and for 1 "ratio_to_whole", its time over the whole soundfont's
//                       measured in the same run, and "later_ms" the time to add the
//                       song's presets to a synthesizer made without them.
//   BM_CDImagePlayback  a CUE/BIN image playing at the real-time pace through the sound
//                       output (SDL's disk driver into /dev/null): the process's CPU share
//                       ("cpu_percent"), and "ratio_to_wave" against the same length of a
//                       WAV file played the same way.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <malloc.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/cd_image.h"
#include "system/audio/engine.h"
#include "system/audio/output.h"
#include "system/audio/synth.h"
#include "system/mci/mci.h"

namespace {

using namespace quba;

const std::string kSong = std::string(QUBA_SOURCE_DIR) + "/resources/song.mid";

double cpu_seconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void write_float_wav(const std::string& path, const std::vector<float>& s) {
  std::ofstream out(path, std::ios::binary);
  auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  const uint32_t bytes = uint32_t(s.size() * 4);
  out.write("RIFF", 4);
  u32(36 + bytes);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(3);  // IEEE float
  u16(2);
  u32(audio::kOutputRate);
  u32(audio::kOutputRate * 8);
  u16(8);
  u16(32);
  out.write("data", 4);
  u32(bytes);
  out.write(reinterpret_cast<const char*>(s.data()), std::streamsize(bytes));
}

void BM_SongRender(benchmark::State& state) {
  // The output thread mixes as fast as it can into /dev/null: the song's wall time is
  // the mixer's and the synthesizer's work.
  ::setenv("SDL_AUDIODRIVER", "disk", 1);
  ::setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
  ::setenv("SDL_DISKAUDIODELAY", "0", 1);
  ::setenv("XDG_STATE_HOME", "/tmp/quba-music-bench-state", 1);
  const auto font = audio::find_soundfont();
  if (!font) {
    state.SkipWithError("no soundfont");
    return;
  }
  audio::Engine::shutdown();
  auto engine = audio::Engine::get();
  MCIERROR err = 0;
  auto dev = mci::open(mci::DeviceKind::Sequencer, kSong, err);
  if (!dev) {
    state.SkipWithError(mciGetErrorString(err).c_str());
    return;
  }
  DWORD length_ms = 0;
  dev->length(length_ms);
  std::vector<float> first;
  bool measure = true;
  engine->set_render_observer([&](const float* block, int frames) {
    if (measure && dev->mode() == MCI_MODE_PLAY) first.insert(first.end(), block, block + 2 * frames);
  });
  double ours = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    dev->seek_to_start();
    dev->play(std::nullopt, 0);
    while (dev->mode() == MCI_MODE_PLAY) std::this_thread::sleep_for(std::chrono::microseconds(200));
    {
      std::lock_guard lock(engine->mutex());
      measure = false;
    }
    ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  engine->set_render_observer(nullptr);
  state.counters["x_realtime"] =
      benchmark::Counter(length_ms / 1000.0, benchmark::Counter::kIsIterationInvariantRate);
  double sum = 0, peak = 0;
  long clipped = 0;
  for (float v : first) {
    sum += double(v) * v;
    peak = std::max(peak, double(std::fabs(v)));
    clipped += std::fabs(v) >= 1.0f;
  }
  state.counters["rms_dbfs"] = 10 * std::log10(sum / double(std::max<size_t>(1, first.size())));
  state.counters["peak"] = peak;
  state.counters["clipped"] = double(clipped);
  state.counters["seconds"] = double(first.size() / 2) / audio::kOutputRate;
  if (const char* wav = std::getenv("QUBA_SONG_WAV")) write_float_wav(wav, first);
  dev.reset();
  audio::Engine::shutdown();  // nothing of ours runs beside the anchor

  // The anchor: the fluidsynth command rendering the same file to a WAV.
  const std::string out = "/tmp/quba-music-bench-fluidsynth.wav";
  const std::string command = "fluidsynth -ni -q -g 0.8 -r 44100 -F " + out + " '" + *font + "' '" + kSong +
                              "' >/dev/null 2>&1";
  const auto t0 = std::chrono::steady_clock::now();
  const int rc = std::system(command.c_str());
  const double anchor = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::filesystem::remove(out);
  if (rc == 0) {
    state.counters["fluidsynth_s"] = anchor;
    state.counters["ratio_to_fluidsynth"] = ours / double(state.iterations()) / anchor;
  }
}
BENCHMARK(BM_SongRender)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The time and heap of one synthesizer made with all presets or with the song's.
struct Load {
  double ms = 0, heap_mb = 0;
  int presets = 0;
};
Load load_synth(const std::string& font, bool whole, int times) {
  const auto needs = audio::song_preset_needs(kSong);
  Load l;
  for (int i = 0; i < times; ++i) {
    ::malloc_trim(0);
    const size_t before = ::mallinfo2().uordblks;
    const auto t0 = std::chrono::steady_clock::now();
    std::string error;
    auto synth =
        audio::Synth::create(font, error, whole ? audio::PresetNeeds{} : *needs,
                             whole ? audio::Synth::Presets::all : audio::Synth::Presets::needed);
    l.ms +=
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    l.heap_mb = double(::mallinfo2().uordblks - before) / 1e6;
    l.presets = synth ? synth->preset_count() : -1;
  }
  l.ms /= times;
  return l;
}

void BM_SoundfontLoad(benchmark::State& state) {
  const auto font = audio::find_soundfont();
  if (!font || !audio::song_preset_needs(kSong)) {
    state.SkipWithError("no soundfont or no song");
    return;
  }
  const bool whole = state.range(0) == 0;
  load_synth(*font, whole, 1);  // the module and the file's pages in
  Load l;
  for (auto _ : state) l = load_synth(*font, whole, 1);
  state.counters["ms"] = l.ms;
  state.counters["presets"] = l.presets;
  state.counters["heap_mb"] = l.heap_mb;
  if (!whole) {
    state.counters["ratio_to_whole"] = l.ms / load_synth(*font, true, 10).ms;
    // The song's presets added to a synthesizer made without them, as for a song opened
    // after it: the time the output waits for FluidSynth to take the further font.
    std::string error;
    auto synth = audio::Synth::create(*font, error);
    const auto t0 = std::chrono::steady_clock::now();
    if (synth) synth->prepare(*audio::song_preset_needs(kSong));
    state.counters["later_ms"] =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  }
}
BENCHMARK(BM_SoundfontLoad)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(10);

// CPU seconds while `dev` plays `seconds` at the real-time pace.
double cpu_while_playing(mci::Device& dev, double seconds) {
  const double c0 = cpu_seconds();
  dev.play(std::nullopt, 0);
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  dev.stop();
  return cpu_seconds() - c0;
}

void BM_CDImagePlayback(benchmark::State& state) {
  const std::string dir = "/tmp/quba-music-bench";
  std::filesystem::create_directories(dir);
  ::setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
  ::setenv("XDG_STATE_HOME", (dir + "/state").c_str(), 1);
  ::setenv("SDL_AUDIODRIVER", "disk", 1);
  ::setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
  ::unsetenv("SDL_DISKAUDIODELAY");
  test::put_in_drive('e', test::make_audio_cd(dir, "disc", 2, 5.0));
  // The WAV of the same sound: track 1 as 44.1 kHz stereo 16-bit.
  {
    std::ifstream bin(dir + "/disc.bin", std::ios::binary);
    std::vector<char> pcm(size_t(5 * 75 * 2352));
    bin.read(pcm.data(), std::streamsize(pcm.size()));
    std::ofstream wav(dir + "/track.wav", std::ios::binary);
    auto u32 = [&](uint32_t v) { wav.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { wav.write(reinterpret_cast<const char*>(&v), 2); };
    wav.write("RIFF", 4);
    u32(36 + uint32_t(pcm.size()));
    wav.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(2);
    u32(44100);
    u32(176400);
    u16(4);
    u16(16);
    wav.write("data", 4);
    u32(uint32_t(pcm.size()));
    wav.write(pcm.data(), std::streamsize(pcm.size()));
  }
  MCIERROR err = 0;
  auto cd = mci::open(mci::DeviceKind::CDAudio, "e:", err);
  auto wave = mci::open(mci::DeviceKind::WaveAudio, dir + "/track.wav", err);
  if (!cd || !wave) {
    state.SkipWithError(mciGetErrorString(err).c_str());
    return;
  }
  constexpr double kSeconds = 2.0;
  double cd_cpu = 0, wave_cpu = 0;
  for (auto _ : state) {
    cd->seek_to_start();
    cd_cpu += cpu_while_playing(*cd, kSeconds);
    wave->seek_to_start();
    wave_cpu += cpu_while_playing(*wave, kSeconds);
  }
  const double n = double(state.iterations());
  state.counters["cpu_percent"] = 100.0 * cd_cpu / (n * kSeconds);
  state.counters["wave_cpu_percent"] = 100.0 * wave_cpu / (n * kSeconds);
  state.counters["ratio_to_wave"] = wave_cpu > 0 ? cd_cpu / wave_cpu : 0.0;
  cd.reset();
  wave.reset();
  audio::Engine::shutdown();
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_CDImagePlayback)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
