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
  // True when the bytes are in memory: views cost no read.
  virtual bool in_memory() const { return false; }
};

// Small reads near one another served from one larger read, for walks over many small
// chunks (the chunks of a file without an index, a stream's palette changes): one read per
// 64 KB instead of one per chunk. Reads of more than 16 KB, and every read from memory, go
// to the source as they are. One window serves one thread.
class ReadWindow {
 public:
  explicit ReadWindow(const ByteSource& src) : src_(src) {}
  // As ByteSource::view; the bytes stay valid until the next call.
  const std::uint8_t* view(std::uint64_t offset, std::size_t n, std::vector<std::uint8_t>& scratch);
  bool read(std::uint64_t offset, void* dst, std::size_t n);

 private:
  static constexpr std::size_t kWindow = 64 << 10;
  const ByteSource& src_;
  std::vector<std::uint8_t> bytes_;
  std::uint64_t at_ = 0;
};

// Opens a regular file for reading. When the last path component does not exist, the
// file in the same folder whose name matches it ignoring letter case is opened instead
// (the smallest such name when there are several), as names behave on the systems these
// files come from. Its bytes are read when asked for. nullptr when nothing can be opened.
std::unique_ptr<ByteSource> open_file_source(const char* path);
// Copies the bytes.
std::unique_ptr<ByteSource> make_memory_source(const void* data, std::size_t size);

}  // namespace quba::avi
