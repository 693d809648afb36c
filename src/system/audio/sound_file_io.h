// libsndfile reading a file through the file layer (kernel::InputFile: regular files only,
// never blocking on one, the case fallback of names), for every player of sound files.
#pragma once

#include <sndfile.h>

#include <algorithm>
#include <cstdint>

#include "system/kernel/files.h"

namespace quba::audio {

struct SoundFileIo {
  const kernel::InputFile* file;
  sf_count_t pos = 0;

  // The calls to hand sf_open_virtual, with this as their user data.
  static SF_VIRTUAL_IO Calls() { return SF_VIRTUAL_IO{Length, Seek, Read, Write, Tell}; }

 private:
  static sf_count_t Length(void* u) {
    return sf_count_t(static_cast<SoundFileIo*>(u)->file->size());
  }
  static sf_count_t Seek(sf_count_t offset, int whence, void* u) {
    auto* io = static_cast<SoundFileIo*>(u);
    const sf_count_t size = sf_count_t(io->file->size());
    const sf_count_t p = whence == SEEK_SET   ? offset
                         : whence == SEEK_CUR ? io->pos + offset
                                              : size + offset;
    io->pos = std::clamp<sf_count_t>(p, 0, size);
    return io->pos;
  }
  static sf_count_t Read(void* ptr, sf_count_t count, void* u) {
    auto* io = static_cast<SoundFileIo*>(u);
    const sf_count_t n = std::clamp<sf_count_t>(sf_count_t(io->file->size()) - io->pos, 0, count);
    if (n > 0 && !io->file->read_at(std::uint64_t(io->pos), ptr, std::size_t(n))) return 0;
    io->pos += n;
    return n;
  }
  static sf_count_t Write(const void*, sf_count_t, void*) { return 0; }
  static sf_count_t Tell(void* u) { return static_cast<SoundFileIo*>(u)->pos; }
};

}  // namespace quba::audio
