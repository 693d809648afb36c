// What the fuzz targets of the MCI devices share: the input written to a file of this
// process's own, opened as a device of one kind, and a device that opens played for a
// moment and sought about. Any input opens or fails with an MCI error; none crashes or
// hangs, and a position never lies past the length.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "system/mci/mci.h"

inline void FuzzMciDevice(quba::mci::DeviceKind kind, const char* extension,
                          const std::uint8_t* data, std::size_t size) {
  static const std::string path =
      "/tmp/quba-mci-fuzz-" + std::to_string(::getpid()) + extension;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  quba::MCIERROR error = 0;
  auto dev = quba::mci::open(kind, path, error);
  if (!dev) {
    if (error == 0 || quba::mciGetErrorString(error).empty()) std::abort();
    return;
  }
  quba::DWORD length = 0, position = 0;
  dev->length(length);
  dev->play(std::nullopt, 0);
  dev->seek(length / 2);
  dev->position(position);
  if (position > length + 1) std::abort();
  dev->stop();
}
