/*
 * Implements the pointer list and the streams on top of vectors. TList checks an index before
 * touching its vector and holds the pointers without freeing what they point to. TStream builds
 * Size, ReadBuffer and WriteBuffer from the virtual Read, Write and Seek, so a new stream class
 * has to supply just those three. TMemoryStream uses one position, pos_, for both reading and
 * writing, and its two loading methods finish with pos_ at 0.
 */
#include "framework/classes.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "system/kernel/files.h"

namespace quba {

namespace {
[[noreturn]] void ListIndexError(int index) {
  throw EListError(FormatS("List index out of bounds (%s)", std::to_string(index)));
}
}  // namespace

int TList::Add(void* item) {
  items_.push_back(item);
  return int(items_.size()) - 1;
}

void TList::Insert(int index, void* item) {
  // An index equal to Count() is accepted here and appends; Delete, Get and Put refuse it.
  if (index < 0 || index > Count()) ListIndexError(index);
  items_.insert(items_.begin() + index, item);
}

void TList::Delete(int index) {
  if (index < 0 || index >= Count()) ListIndexError(index);
  items_.erase(items_.begin() + index);
}

int TList::Remove(void* item) {
  int i = IndexOf(item);
  if (i >= 0) items_.erase(items_.begin() + i);
  return i;
}

int TList::IndexOf(void* item) const {
  auto it = std::find(items_.begin(), items_.end(), item);
  return it == items_.end() ? -1 : int(it - items_.begin());
}

void TList::Clear() { items_.clear(); }

void* TList::Get(int index) const {
  if (index < 0 || index >= Count()) ListIndexError(index);
  return items_[std::size_t(index)];
}

void TList::Put(int index, void* item) {
  if (index < 0 || index >= Count()) ListIndexError(index);
  items_[std::size_t(index)] = item;
}

std::int64_t TStream::Size() {
  // A move by zero reports the current position, which the last Seek restores after the trip to
  // the end.
  std::int64_t pos = Seek(0, soCurrent);
  std::int64_t end = Seek(0, soEnd);
  Seek(pos, soBeginning);
  return end;
}

void TStream::ReadBuffer(void* buffer, std::int64_t count) {
  // A short read counts as failure, though the bytes that did arrive have been consumed.
  if (count != 0 && Read(buffer, count) != count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, std::int64_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EWriteError("Stream write error");
}

std::int64_t TMemoryStream::Read(void* buffer, std::int64_t count) {
  if (count <= 0 || pos_ >= Size()) return 0;
  // With 10 bytes stored and pos_ at 8, a request for 5 copies 2.
  std::int64_t n = std::min(count, Size() - pos_);
  std::memcpy(buffer, data_.data() + pos_, std::size_t(n));
  pos_ += n;
  return n;
}

std::int64_t TMemoryStream::Write(const void* buffer, std::int64_t count) {
  if (count <= 0) return 0;
  // Writing past the end fills the gap with zeros: 4 bytes stored, pos_ 6 and count 2 give 8
  // bytes, with bytes 4 and 5 zero.
  if (pos_ + count > Size()) data_.resize(std::size_t(pos_ + count));
  std::memcpy(data_.data() + pos_, buffer, std::size_t(count));
  pos_ += count;
  return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, int origin) {
  std::int64_t base = origin == soCurrent ? pos_ : origin == soEnd ? Size() : 0;
  std::int64_t p = base + offset;
  if (p < 0) p = 0;  // a position beyond the end is allowed; reads there return 0
  pos_ = p;
  return pos_;
}

void TMemoryStream::SetSize(std::int64_t size) {
  data_.resize(std::size_t(std::max<std::int64_t>(size, 0)));
  // Unlike Seek, shrinking never leaves the position beyond the end.
  if (pos_ > Size()) pos_ = Size();
}

void TMemoryStream::Clear() {
  data_.clear();
  pos_ = 0;
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
  auto file = kernel::InputFile::open(fileName, kMaxFileSize);
  if (!file) throw EFOpenError(FormatS("Cannot open file \"%s\": %s", fileName, file.status.reason));
  auto bytes = file->read_all();
  if (!bytes) {
    if (bytes.status.code == kernel::FileErrc::too_large)
      throw EFOpenError(FormatS("Cannot open file \"%s\": %s", fileName, bytes.status.reason));
    throw EReadError("Stream read error");
  }
  // The old contents are replaced only now, so a failed load leaves them and pos_ as they were.
  data_.assign(bytes->begin(), bytes->end());
  pos_ = 0;
}

void TMemoryStream::SaveToFile(const std::string& fileName) {
  auto file = kernel::OutputFile::create(fileName);
  if (!file) throw EFOpenError(FormatS("Cannot create file %s", fileName));
  const std::string_view bytes(reinterpret_cast<const char*>(data_.data()), data_.size());
  if (!file->write(bytes) || !file->close()) throw EWriteError("Stream write error");
}

void TMemoryStream::LoadFromStream(TStream& stream) {
  stream.SetPosition(0);
  std::int64_t n = stream.Size();
  // ReadBuffer needs storage that already exists, so the vector is sized first; a negative size
  // counts as empty.
  data_.assign(std::size_t(std::max<std::int64_t>(n, 0)), 0);
  if (n > 0) stream.ReadBuffer(data_.data(), n);
  pos_ = 0;
}

}  // namespace quba
