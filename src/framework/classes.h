// The class library's base objects: TObject and TPersistent, small sets over enumerations,
// notification events, the pointer list TList and the streams (TStream, TMemoryStream).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "framework/sysutils.h"
#include "system/base/wintypes.h"
#include "system/gfx/gdi.h"

namespace quba {

class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject() = default;
  // The class's name as stored forms and error texts use it ("TButton").
  virtual std::string ClassName() const { return "TObject"; }
};

class TPersistent : public TObject {
 public:
  std::string ClassName() const override { return "TPersistent"; }
};

// A set over an enumeration with at most 64 members (the platform's `set of`).
template <typename E>
class TSet {
 public:
  constexpr TSet() = default;
  constexpr TSet(std::initializer_list<E> items) {
    for (E e : items) bits_ |= bit(e);
  }
  constexpr bool Contains(E e) const { return (bits_ & bit(e)) != 0; }
  constexpr TSet& Include(E e) { bits_ |= bit(e); return *this; }
  constexpr TSet& Exclude(E e) { bits_ &= ~bit(e); return *this; }
  constexpr bool Empty() const { return bits_ == 0; }
  constexpr std::uint64_t Bits() const { return bits_; }
  static constexpr TSet FromBits(std::uint64_t b) { TSet s; s.bits_ = b; return s; }
  constexpr TSet operator+(TSet o) const { return FromBits(bits_ | o.bits_); }
  constexpr TSet operator-(TSet o) const { return FromBits(bits_ & ~o.bits_); }
  constexpr TSet operator*(TSet o) const { return FromBits(bits_ & o.bits_); }
  constexpr bool operator==(const TSet&) const = default;

 private:
  static constexpr std::uint64_t bit(E e) { return std::uint64_t(1) << unsigned(e); }
  std::uint64_t bits_ = 0;
};

// Geometry shared with the graphics layer (right and bottom exclusive).
using TRect = RECT;
using TPoint = POINT;
constexpr TRect Rect(int left, int top, int right, int bottom) {
  return TRect{left, top, right, bottom};
}
constexpr TRect Bounds(int left, int top, int width, int height) {
  return TRect{left, top, left + width, top + height};
}
constexpr TPoint Point(int x, int y) { return TPoint{x, y}; }

// The platform's notification callback: a method called with the sending object.
using TNotifyEvent = std::function<void(TObject* Sender)>;

// A list of untyped pointers in insertion order (the platform's TList).
class TList : public TObject {
 public:
  std::string ClassName() const override { return "TList"; }
  int Add(void* item);                       // returns the new index
  void Insert(int index, void* item);        // EListError on a bad index
  void Delete(int index);                    // EListError on a bad index
  int Remove(void* item);                    // first occurrence; its index or -1
  int IndexOf(void* item) const;             // -1 when absent
  void Clear();
  int Count() const { return int(items_.size()); }
  void* Get(int index) const;                // EListError on a bad index
  void Put(int index, void* item);
  void* operator[](int index) const { return Get(index); }
  template <typename T> T* Item(int index) const { return static_cast<T*>(Get(index)); }

 private:
  std::vector<void*> items_;
};

enum TSeekOrigin { soBeginning = 0, soCurrent = 1, soEnd = 2 };
constexpr int soFromBeginning = 0, soFromCurrent = 1, soFromEnd = 2;

class TStream : public TObject {
 public:
  std::string ClassName() const override { return "TStream"; }
  // Copies up to count bytes; returns how many were read.
  virtual std::int64_t Read(void* buffer, std::int64_t count) = 0;
  virtual std::int64_t Write(const void* buffer, std::int64_t count) = 0;
  virtual std::int64_t Seek(std::int64_t offset, int origin) = 0;
  std::int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(std::int64_t pos) { Seek(pos, soBeginning); }
  virtual std::int64_t Size();
  // Reads or writes exactly count bytes, else raises EReadError / EWriteError.
  void ReadBuffer(void* buffer, std::int64_t count);
  void WriteBuffer(const void* buffer, std::int64_t count);
};

class EStreamError : public Exception { public: using Exception::Exception; };
class EReadError : public EStreamError { public: using EStreamError::EStreamError; };
class EWriteError : public EStreamError { public: using EStreamError::EStreamError; };
class EFOpenError : public EStreamError { public: using EStreamError::EStreamError; };

class TMemoryStream : public TStream {
 public:
  std::string ClassName() const override { return "TMemoryStream"; }
  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  std::int64_t Seek(std::int64_t offset, int origin) override;
  std::int64_t Size() override { return std::int64_t(data_.size()); }
  void SetSize(std::int64_t size);
  void Clear();
  void* Memory() { return data_.data(); }
  const void* Memory() const { return data_.data(); }
  // The largest file LoadFromFile takes into memory.
  static constexpr std::uint64_t kMaxFileSize = 256ull * 1024 * 1024;
  // Reads a regular file whole (the name's case may differ on disk). EFOpenError
  // "Cannot open file \"<path>\": <reason>" when it cannot: missing, no regular file (a
  // FIFO or device is refused without waiting on it), or larger than kMaxFileSize.
  void LoadFromFile(const std::string& fileName);
  // Writes the stream's bytes to a regular file, created or emptied. EFOpenError
  // "Cannot create file <path>" when it cannot be created (or is no regular file),
  // EWriteError "Stream write error" when the bytes do not all reach it.
  void SaveToFile(const std::string& fileName);
  void LoadFromStream(TStream& stream);

 private:
  std::vector<std::uint8_t> data_;
  std::int64_t pos_ = 0;
};

}  // namespace quba
