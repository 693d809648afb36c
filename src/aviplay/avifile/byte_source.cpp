/*
 * Serves byte ranges of an AVI from a file or from a copied block of memory. A file source
 * supplies only read, so the base view copies through the caller's scratch, while a memory source
 * returns pointers into its own bytes. ReadWindow sits in front of either: it answers small file
 * requests from its buffer, refills that buffer from the requested offset on a miss, and passes
 * the rest on.
 */
#include "aviplay/avifile/byte_source.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "system/kernel/files.h"

namespace quba::avi {

const std::uint8_t* ByteSource::view(std::uint64_t offset, std::size_t n,
                                     std::vector<std::uint8_t>& scratch) const {
  // Scratch only grows, so reusing it across calls saves allocations; its size may exceed n.
  if (scratch.size() < n) scratch.resize(n);
  if (!read(offset, scratch.data(), n)) return nullptr;
  return scratch.data();
}

const std::uint8_t* ReadWindow::view(std::uint64_t offset, std::size_t n,
                                     std::vector<std::uint8_t>& scratch) {
  if (src_.in_memory() || n > kWindow / 4) return src_.view(offset, n, scratch);
  // Subtracting instead of adding keeps a huge offset from wrapping. With at_ 1000 and 65536 bytes
  // held, 1000 bytes at 66000 miss, as only 536 remain there.
  if (offset >= at_ && offset - at_ <= bytes_.size() && n <= bytes_.size() - (offset - at_))
    return bytes_.data() + (offset - at_);
  const std::uint64_t size = src_.size();
  if (offset > size || n > size - offset) return nullptr;
  bytes_.resize(std::size_t(std::min<std::uint64_t>(kWindow, size - offset)));
  if (!src_.read(offset, bytes_.data(), bytes_.size())) {
    // at_ still names the old offset, so stale contents must not match a later request.
    bytes_.clear();
    return nullptr;
  }
  at_ = offset;
  return bytes_.data();
}

bool ReadWindow::read(std::uint64_t offset, void* dst, std::size_t n) {
  std::vector<std::uint8_t> scratch;
  // A failed refill falls through to a direct read, since the exact range may be readable where
  // the larger window was not.
  const std::uint8_t* p = n <= kWindow / 4 ? view(offset, n, scratch) : nullptr;
  if (!p) return src_.read(offset, dst, n);
  if (n) std::memcpy(dst, p, n);
  return true;
}

namespace {

class FileSource final : public ByteSource {
 public:
  explicit FileSource(kernel::InputFile file) : file_(std::move(file)) {}
  std::uint64_t size() const override { return file_.size(); }
  bool read(std::uint64_t offset, void* dst, std::size_t n) const override {
    // The first test keeps the subtraction in the second from wrapping.
    if (offset > file_.size() || n > file_.size() - offset) return false;
    return file_.read_at(offset, dst, n);
  }

 private:
  kernel::InputFile file_;
};

class MemorySource final : public ByteSource {
 public:
  MemorySource(const void* data, std::size_t size)
      : bytes_(static_cast<const std::uint8_t*>(data),
               static_cast<const std::uint8_t*>(data) + size) {}
  std::uint64_t size() const override { return bytes_.size(); }
  bool read(std::uint64_t offset, void* dst, std::size_t n) const override {
    if (offset > bytes_.size() || n > bytes_.size() - offset) return false;
    if (n) std::memcpy(dst, bytes_.data() + offset, n);
    return true;
  }
  const std::uint8_t* view(std::uint64_t offset, std::size_t n,
                           std::vector<std::uint8_t>&) const override {
    if (offset > bytes_.size() || n > bytes_.size() - offset) return nullptr;
    // Stays valid as long as the source, whose bytes never change after construction.
    return bytes_.data() + offset;
  }
  bool in_memory() const override { return true; }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace

std::unique_ptr<ByteSource> open_file_source(const char* path) {
  if (!path || !*path) return nullptr;
  auto file = kernel::InputFile::open(path);
  if (!file) return nullptr;
  // Read as it is used, however small: a frame source keeps the frames it decoded, so a
  // looping clip reads its video once, and a copy of the whole file would only hold the
  // same pictures a second time.
  return std::make_unique<FileSource>(std::move(*file));
}

std::unique_ptr<ByteSource> make_memory_source(const void* data, std::size_t size) {
  return std::make_unique<MemorySource>(data, size);
}

}  // namespace quba::avi
