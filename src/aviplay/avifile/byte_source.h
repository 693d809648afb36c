// Where an AVI file's bytes come from: a file read with positioned reads, or a block of
// memory. Every read is bounded by the source's size, so a lying chunk size can never
// read past the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace quba::avi {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t size() const = 0;
  // Copies exactly n bytes at offset into dst; false when they are not all there.
  virtual bool read(std::uint64_t offset, void* dst, std::size_t n) const = 0;
  // n bytes at offset: a pointer into the source when it is memory, else read into
  // scratch (resized as needed). nullptr when the bytes are not all there.
  virtual const std::uint8_t* view(std::uint64_t offset, std::size_t n,
                                   std::vector<std::uint8_t>& scratch) const;
};

// Opens a regular file for reading. When the last path component does not exist, the
// file in the same folder whose name matches it ignoring letter case is opened instead
// (the smallest such name when there are several), as names behave on the systems these
// files come from. A file of a few megabytes is read into memory at once. nullptr when
// nothing can be opened.
std::unique_ptr<ByteSource> open_file_source(const char* path);
// Copies the bytes.
std::unique_ptr<ByteSource> make_memory_source(const void* data, std::size_t size);

}  // namespace quba::avi
