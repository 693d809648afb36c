// The settings store against the size of its file, 10 KB to 40 MB: the saver's start-up
// (its reader, from a file it has not seen yet) and the dialog's OK (the writer), next
// to the anchor of reading the same bytes from the file. Each case prints its cost per
// byte of the file and its ratio to the anchor of that size; growth is linear when both
// stay flat from one size to the next.
//
// The file holds the program's key with its five values among filler values, all in
// that one key (the worst case for lookups by name).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "config/settings.h"
#include "saver/saver_settings.h"
#include "system/registry/hive_file.h"

namespace {

using Clock = std::chrono::steady_clock;

struct HiveFolder {
  HiveFolder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "quba-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    root = tmpl;
    setenv("XDG_CONFIG_HOME", root.c_str(), 1);
    std::filesystem::create_directories(root + "/quba");
  }
  ~HiveFolder() { std::filesystem::remove_all(root); }
  std::string Path() const { return root + "/quba/user.reg"; }
  std::string root;
};

HiveFolder& Folder() {
  static HiveFolder folder;
  return folder;
}

// A hive file of about `bytes` bytes, written with its modification time in the past
// so that a read of it is kept as it would be on a user's machine.
void WriteHive(std::size_t bytes) {
  std::string text =
      "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Brimwold\\Quba4]\n"
      "\"Sound File\"=\" \"\n\"Volume\"=dword:0000009e\n\"Play Audio CD\"=dword:00000000\n"
      "\"Play Random\"=dword:00000000\n\"Muted\"=dword:00000000\n";
  char line[64];
  for (unsigned i = 0; text.size() < bytes; ++i) {
    std::snprintf(line, sizeof line, "\"Filler %08u\"=dword:%08x\n", i, i);
    text += line;
  }
  text += '\n';
  std::ofstream(Folder().Path(), std::ios::binary | std::ios::trunc) << text;
  std::filesystem::last_write_time(Folder().Path(),
                                   std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
}

std::string ReadBytes() {
  std::ifstream in(Folder().Path(), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Seconds per read of the file's bytes at this size, measured in this run.
std::map<std::size_t, double>& Anchors() {
  static std::map<std::size_t, double> anchors;
  return anchors;
}

double AnchorFor(std::size_t bytes) {
  auto it = Anchors().find(bytes);
  if (it != Anchors().end()) return it->second;
  WriteHive(bytes);
  int n = 0;
  const auto start = Clock::now();
  do {
    benchmark::DoNotOptimize(ReadBytes());
    ++n;
  } while (Clock::now() - start < std::chrono::milliseconds(200));
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count() / n;
  Anchors()[bytes] = seconds;
  return seconds;
}

void Report(benchmark::State& state, std::size_t bytes, double seconds_per_iteration) {
  const double file_bytes = static_cast<double>(std::filesystem::file_size(Folder().Path()));
  state.counters["ns_per_byte"] = seconds_per_iteration * 1e9 / file_bytes;
  state.counters["x_read"] = seconds_per_iteration / AnchorFor(bytes);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file_bytes));
}

void BM_ReadFileBytes(benchmark::State& state) {
  const auto bytes = static_cast<std::size_t>(state.range(0));
  WriteHive(bytes);
  const auto start = Clock::now();
  for (auto _ : state) benchmark::DoNotOptimize(ReadBytes());
  Report(state, bytes, std::chrono::duration<double>(Clock::now() - start).count() / state.iterations());
}

// The saver's start-up: its reader on a file this process has not parsed yet. Cold: as a
// start-up meets it, the process's freed memory handed back to the system (malloc_trim)
// and the caches filled with other data before each read, so that every size pays for
// fresh pages and cold caches as a new process does; only the read is timed. Warm: read
// after read, where the smaller sizes live in the caches from one read to the next.
void SaverStartUp(benchmark::State& state, bool cold) {
  const auto bytes = static_cast<std::size_t>(state.range(0));
  AnchorFor(bytes);
  WriteHive(bytes);
  bool play_cd = false, muted = false, random = false;
  std::optional<std::uint8_t> volume;
  std::string sound_file;
  std::vector<std::uint64_t> other(cold ? std::size_t{96} << 17
                                        : 0);  // 96 MB: 3 x the last-level cache
  double seconds = 0;
  for (auto _ : state) {
    if (cold) {
      quba::registry::ForgetSharedHive();
      malloc_trim(0);
      for (std::size_t i = 0; i < other.size(); i += 8) other[i] += i;
      benchmark::ClobberMemory();
    }
    const auto start = Clock::now();
    if (!cold) quba::registry::ForgetSharedHive();
    quba::Ssave::ReadSaverSettings({play_cd, muted, random, volume, sound_file});
    benchmark::DoNotOptimize(volume);
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(took);
    seconds += took;
  }
  Report(state, bytes, seconds / state.iterations());
  if (volume != 0x9e) state.SkipWithError("the settings were not read");
}
void BM_SaverStartUp(benchmark::State& state) { SaverStartUp(state, false); }
void BM_SaverStartUpCold(benchmark::State& state) { SaverStartUp(state, true); }

// The dialog's OK: the five values written, one of them changed, into a file the
// dialog's reader has read when it opened.
void BM_DialogOk(benchmark::State& state) {
  const auto bytes = static_cast<std::size_t>(state.range(0));
  AnchorFor(bytes);
  WriteHive(bytes);
  quba::registry::ForgetSharedHive();
  quba::savConf::ReadDialogSettings(nullptr);
  std::uint8_t volume = 0;
  const auto start = Clock::now();
  for (auto _ : state) quba::savConf::WriteSettings(++volume);
  Report(state, bytes, std::chrono::duration<double>(Clock::now() - start).count() / state.iterations());
}

#define QUBA_SIZES                                                                   \
  ->Arg(10 << 10)->Arg(100 << 10)->Arg(1 << 20)->Arg(10 << 20)->Arg(40 << 20)->Unit( \
      benchmark::kMillisecond)
BENCHMARK(BM_ReadFileBytes) QUBA_SIZES;
BENCHMARK(BM_SaverStartUp) QUBA_SIZES->UseManualTime();
BENCHMARK(BM_SaverStartUpCold) QUBA_SIZES->Iterations(8)->UseManualTime();
BENCHMARK(BM_DialogOk) QUBA_SIZES;

}  // namespace

BENCHMARK_MAIN();
