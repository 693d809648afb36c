#include "aviplay/avifile/byte_source.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace quba::avi {

const std::uint8_t* ByteSource::view(std::uint64_t offset, std::size_t n,
                                     std::vector<std::uint8_t>& scratch) const {
  if (scratch.size() < n) scratch.resize(n);
  if (!read(offset, scratch.data(), n)) return nullptr;
  return scratch.data();
}

namespace {

class FileSource final : public ByteSource {
 public:
  FileSource(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  ~FileSource() override { ::close(fd_); }
  std::uint64_t size() const override { return size_; }
  bool read(std::uint64_t offset, void* dst, std::size_t n) const override {
    if (offset > size_ || n > size_ - offset) return false;
    auto* out = static_cast<std::uint8_t*>(dst);
    while (n > 0) {
      ssize_t got = ::pread(fd_, out, n, static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      out += got;
      offset += std::uint64_t(got);
      n -= std::size_t(got);
    }
    return true;
  }

 private:
  int fd_;
  std::uint64_t size_;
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
    return bytes_.data() + offset;
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

int open_regular(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EISDIR;
    return -1;
  }
  return fd;
}

// The name in folder `dir` that equals `name` ignoring ASCII case (the first in folder
// order), or an empty string.
std::string find_ignoring_case(const std::string& dir, const std::string& name) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return {};
  std::string found;
  while (dirent* e = ::readdir(d)) {
    if (::strcasecmp(e->d_name, name.c_str()) == 0) {
      found = e->d_name;
      break;
    }
  }
  ::closedir(d);
  return found;
}

}  // namespace

std::unique_ptr<ByteSource> open_file_source(const char* path) {
  if (!path || !*path) return nullptr;
  std::string p(path);
  int fd = open_regular(p);
  if (fd < 0 && errno == ENOENT) {
    auto slash = p.rfind('/');
    std::string dir = slash == std::string::npos ? std::string() : p.substr(0, slash);
    std::string last = slash == std::string::npos ? p : p.substr(slash + 1);
    std::string match = last.empty() ? std::string() : find_ignoring_case(dir, last);
    if (!match.empty()) fd = open_regular(dir.empty() ? match : dir + "/" + match);
  }
  if (fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<FileSource>(fd, std::uint64_t(st.st_size));
}

std::unique_ptr<ByteSource> make_memory_source(const void* data, std::size_t size) {
  return std::make_unique<MemorySource>(data, size);
}

}  // namespace quba::avi
