#include "system/audio/simple_sound.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "system/audio/audio_module.h"
#include "system/audio/mmsystem.h"
#include "system/audio/sound_file_io.h"

namespace quba::audio {
namespace {

struct MemoryFile {
  const unsigned char* data;
  sf_count_t size;
  sf_count_t pos = 0;
};

sf_count_t mem_length(void* u) { return static_cast<MemoryFile*>(u)->size; }
sf_count_t mem_seek(sf_count_t offset, int whence, void* u) {
  auto* m = static_cast<MemoryFile*>(u);
  m->pos = sound_file_seek(m->pos, offset, whence, m->size);
  return m->pos;
}
sf_count_t mem_read(void* ptr, sf_count_t count, void* u) {
  auto* m = static_cast<MemoryFile*>(u);
  const sf_count_t n = std::clamp<sf_count_t>(m->size - m->pos, 0, count);
  if (n > 0) std::memcpy(ptr, m->data + m->pos, size_t(n));
  m->pos += n;
  return n;
}
sf_count_t mem_write(const void*, sf_count_t, void*) { return 0; }
sf_count_t mem_tell(void* u) { return static_cast<MemoryFile*>(u)->pos; }

// Reads every frame, folded to stereo (mono doubled, more channels: first two).
bool read_all(const AudioModule& lib, SNDFILE* f, const SF_INFO& info, std::vector<float>& stereo) {
  // Takes the null handle of a failed open too, so the loaders check only this result.
  if (!f || info.channels < 1 || info.samplerate < 1 || info.samplerate > 768000) return false;
  std::vector<float> block(size_t(4096) * size_t(info.channels));
  for (;;) {
    const sf_count_t n = lib.sf_readf_float(f, block.data(), 4096);
    if (n <= 0) break;
    for (sf_count_t i = 0; i < n; ++i) {
      const float* fr = &block[size_t(i) * size_t(info.channels)];
      stereo.push_back(fr[0]);
      stereo.push_back(info.channels > 1 ? fr[1] : fr[0]);
    }
  }
  return !stereo.empty();
}

}  // namespace

std::optional<SimpleSound::Samples> SimpleSound::read_file(const std::string& path) {
  // Through the file layer: a FIFO or a device is refused, not waited on.
  auto file = kernel::InputFile::open(path, kernel::kNoSizeLimit, kernel::NameMatch::exact);
  if (!file) return std::nullopt;
  const AudioModule* lib = audio_module();
  if (!lib) return std::nullopt;
  SoundFileIo io{&*file};
  SF_VIRTUAL_IO calls = SoundFileIo::calls();
  SF_INFO info{};
  SNDFILE* f = lib->sf_open_virtual(&calls, SFM_READ, &info, &io);
  Samples out;
  const bool ok = read_all(*lib, f, info, out.stereo);
  if (f) lib->sf_close(f);
  if (!ok) return std::nullopt;
  out.rate = info.samplerate;
  return out;
}

std::optional<SimpleSound::Samples> SimpleSound::read_memory(const void* data) {
  // A RIFF image tells its own length: 8 bytes of header plus the RIFF size.
  const auto* p = static_cast<const unsigned char*>(data);
  if (std::memcmp(p, "RIFF", 4) != 0) return std::nullopt;
  const sf_count_t size = 8 + sf_count_t(uint32_t(p[4]) | p[5] << 8 | p[6] << 16 | uint32_t(p[7]) << 24);
  const AudioModule* lib = audio_module();
  if (!lib) return std::nullopt;
  MemoryFile mem{p, size};
  SF_VIRTUAL_IO io{mem_length, mem_seek, mem_read, mem_write, mem_tell};
  SF_INFO info{};
  SNDFILE* f = lib->sf_open_virtual(&io, SFM_READ, &info, &mem);
  Samples out;
  const bool ok = read_all(*lib, f, info, out.stereo);
  if (f) lib->sf_close(f);
  if (!ok) return std::nullopt;
  out.rate = info.samplerate;
  return out;
}

SimpleSound::SimpleSound(Engine& engine, Samples samples, bool loop)
    : engine_(engine), samples_(std::move(samples.stereo)), stream_(samples.rate), loop_(loop) {
  stream_.push(samples_.data(), samples_.size() / 2);
  engine_.add_source(this);
}

SimpleSound::~SimpleSound() { engine_.remove_source(this); }

void SimpleSound::mix(float* out, int frames, const MixLevels& levels) {
  int done = 0;
  while (!finished_ && done < frames) {
    done += stream_.render(out + 2 * done, frames - done, levels.wave.left, levels.wave.right);
    // A looping sound is queued again within the same block, so it repeats without a gap: if
    // render gave 200 of 512 frames, the next pass writes from out + 400 and asks for 312.
    if (stream_.position() >= stream_.input_end()) {
      if (!loop_) {
        finished_ = true;
      } else {
        stream_.clear();
        stream_.push(samples_.data(), samples_.size() / 2);
      }
    }
  }
}

}  // namespace quba::audio

namespace quba {

BOOL sndPlaySoundA(LPCSTR sound, UINT flags) {
  auto e = audio::Engine::get();
  if (!e) return 0;
  std::unique_lock lock(e->mutex());
  const std::uint64_t call = ++e->simple_sound_calls;
  if (sound == nullptr) {
    e->simple_sound.reset();
    return 1;
  }
  if ((flags & SND_NOSTOP) && e->simple_sound && !e->simple_sound->finished()) return 0;
  e->simple_sound.reset();
  if (!e->has_sound_card()) return 0;
  const bool loop = (flags & SND_LOOP) && (flags & SND_ASYNC);
  // The file is read and decoded with the engine's lock released: the mixer, which takes
  // that lock for every block, never waits on the disk.
  lock.unlock();
  auto samples = (flags & SND_MEMORY) ? audio::SimpleSound::read_memory(sound)
                                      : audio::SimpleSound::read_file(sound);
  lock.lock();
  if (!samples) return 0;
  // A call that came while this one read its file (a stop, another sound) has the last word.
  if (e->simple_sound_calls != call) return 0;
  auto s = std::make_unique<audio::SimpleSound>(*e, std::move(*samples), loop);
  audio::SimpleSound* playing = s.get();
  e->simple_sound = std::move(s);
  if (flags & SND_ASYNC) return 1;
  // Synchronous: wait until it ends or another call replaces or stops it.
  while (e->simple_sound.get() == playing && !playing->finished()) {
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    lock.lock();
  }
  return 1;
}

}  // namespace quba
