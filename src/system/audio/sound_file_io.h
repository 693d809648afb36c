// libsndfile's reads through the file layer: a file opened there is a regular file (a
// FIFO or a device is refused without blocking on it), read with positioned reads, and
// every seek stays within it. Internal to src/system.
#pragma once

#include <sndfile.h>

#include <algorithm>
#include <cstdint>

#include "system/audio/audio_module.h"
#include "system/kernel/files.h"

namespace quba::audio {

struct SoundFileIo {
  const kernel::InputFile* file;
  sf_count_t pos = 0;

  // The calls to hand sf_open_virtual with this object as its user data.
  static SF_VIRTUAL_IO calls() { return {&length, &seek, &read, &write, &tell}; }

 private:
  static SoundFileIo& of(void* u) { return *static_cast<SoundFileIo*>(u); }
  static sf_count_t length(void* u) { return sf_count_t(of(u).file->size()); }
  static sf_count_t seek(sf_count_t offset, int whence, void* u) {
    SoundFileIo& io = of(u);
    io.pos = sound_file_seek(io.pos, offset, whence, sf_count_t(io.file->size()));
    return io.pos;
  }
  static sf_count_t read(void* ptr, sf_count_t count, void* u) {
    SoundFileIo& io = of(u);
    const sf_count_t n = std::clamp<sf_count_t>(sf_count_t(io.file->size()) - io.pos, 0, count);
    if (n > 0 && !io.file->read_at(std::uint64_t(io.pos), ptr, std::size_t(n))) return 0;
    io.pos += n;
    return n;
  }
  static sf_count_t write(const void*, sf_count_t, void*) { return 0; }
  static sf_count_t tell(void* u) { return of(u).pos; }
};

}  // namespace quba::audio
