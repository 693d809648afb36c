// The settings hive in memory, and its text form.
//
// The hive holds the keys and values of HKEY_CURRENT_USER. On disk it is a REGEDIT4
// file (see hive_file.h for where it lives and how it is replaced), so a user can read
// and edit it and a Windows registry editor can import it:
//
//   REGEDIT4
//
//   [HKEY_CURRENT_USER\Software\Brimwold\Quba4]
//   "Sound File"="/home/ann/music/song.mid"
//   "Volume"=dword:0000009e
//   "Blob"=hex:01,02,03
//   "Path"=hex(2):25,54,45,4d,50,25,00
//   "Terminated"=hex(1):61,62,00
//
// Every value keeps its type and its exact bytes:
//   - A plain "text" is a REG_SZ whose bytes are exactly the text (no terminating zero
//     is implied); \\ and \" are the only escapes. A REG_SZ whose bytes cannot be shown
//     that way (a terminating or embedded zero, control characters, bytes that are not
//     UTF-8) is written as hex(1):.
//   - dword: is a REG_DWORD of exactly four bytes; any other length is hex(4):.
//   - hex: is REG_BINARY, hex(2): REG_EXPAND_SZ, hex(N): any other type N (N in hex).
//   - Long byte lists are continued on the next line after a trailing backslash.
//   - @ names a key's default (unnamed) value.
// Key and value names compare case-insensitively (ASCII letters), keep the case they
// were created with, and keep their creation order in the file.
//
// Also read, as registry editors write them: the escapes \r, \n and \0 and raw tabs in
// quoted string data; "Windows Registry Editor Version 5.00" files in UTF-16LE (with
// its byte-order mark) or UTF-8, whose hex(1), hex(2) and hex(7) data is UTF-16LE and
// becomes UTF-8 bytes here; a REGEDIT4 file that is not UTF-8 anywhere (its text, or the
// string data of its hex(1), hex(2) and hex(7) lines), read as Windows-1252, that string
// data included, as Windows editors write them in their ANSI code page.
// What is written is always REGEDIT4 in UTF-8. When the string data of some value is
// not UTF-8 the second line is a comment saying that the file's bytes are its own, and a
// file with that comment is never read as Windows-1252.
//
// Comment lines (starting with ';') and blank lines are accepted when reading and are
// not kept when the hive is written again. Anything else that is not a key line or a
// value line is an error reported with its line number: the parser never guesses and
// never drops what it does not understand.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "system/base/wintypes.h"

namespace quba::registry {

// Value types, with the numbers the Windows registry gives them.
constexpr DWORD kRegNone = 0;
constexpr DWORD kRegSz = 1;
constexpr DWORD kRegExpandSz = 2;
constexpr DWORD kRegBinary = 3;
constexpr DWORD kRegDword = 4;
constexpr DWORD kRegMultiSz = 7;

// How deep keys may nest below the root, as in the Windows registry.
constexpr std::size_t kMaxKeyDepth = 512;

// The one root this hive holds, as it is spelt in the file.
inline constexpr std::string_view kRootName = "HKEY_CURRENT_USER";

// Why a hive file could not be used. `line` is 1-based; 0 means the problem is not
// about one line (the file could not be read, for instance).
struct HiveError {
  std::string path;  // the file, when known
  int line = 0;
  std::string reason;
  // "<path> line <n>: <reason>", or "<path>: <reason>" without a line.
  std::string Message() const;
};

struct HiveValue {
  std::string name;  // "" is the default value
  DWORD type = kRegNone;
  std::vector<std::uint8_t> data;
  bool operator==(const HiveValue&) const = default;
};

// Positions of named entries by their name folded to upper case: an open-addressed table
// of (hash, position) pairs in one array, so an insert or a lookup touches one place
// of it on average and a million names cost one allocation. The hash is seeded per
// process, so names chosen to collide in one run do not collide in the next.
class NameIndex {
 public:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  // Room for `count` names without growing.
  void Reserve(std::size_t count);
  // The position whose name equals `name` (NamesEqual), or kNone. `name_at(pos)` gives
  // the name of the entry at a position.
  template <typename NameAt>
  std::size_t Find(std::string_view name, const NameAt& name_at) const;
  // Records `pos` for `name` unless a name equal to it is there; the position held.
  template <typename NameAt>
  std::size_t Insert(std::string_view name, std::size_t pos, const NameAt& name_at);
  // Records the positions first..end-1, whose names name_at gives, in order; stops at
  // the first whose name is there already and returns how many were recorded. The
  // table's places are fetched ahead of their use, so a long run waits on memory far
  // less than one insert at a time would.
  template <typename NameAt>
  std::size_t InsertRun(std::size_t first, std::size_t end, const NameAt& name_at);
  // Forgets the entry at `pos`, and moves every later position one down.
  void EraseAt(std::string_view name, std::size_t pos);

 private:
  struct Slot {
    std::uint32_t hash = 0;
    std::uint32_t at = 0;  // position + 1; 0 marks a free slot
  };
  void Grow(std::size_t slots);
  std::vector<Slot> slots_;  // a power of two long, at most three quarters full
  std::size_t count_ = 0;
};

// A key with its values and subkeys in creation order, and an index of both by name
// (folded to upper case), so a lookup costs the same in a key of ten values as in one
// of a hundred thousand. Entries are added and removed through the calls below, which
// keep the index; a name is never changed in place.
class HiveKey {
 public:
  HiveKey() = default;
  explicit HiveKey(std::string key_name) : name(std::move(key_name)) {}

  std::string name;

  const std::vector<HiveValue>& values() const { return values_; }
  const std::vector<HiveKey>& subkeys() const { return subkeys_; }

  HiveValue* FindValue(std::string_view value_name);
  const HiveValue* FindValue(std::string_view value_name) const;
  HiveKey* FindSubkey(std::string_view key_name);
  const HiveKey* FindSubkey(std::string_view key_name) const;

  // Adds the value at the end; false (and nothing added) when one of that name exists.
  bool AddValue(HiveValue value);
  // Adds the values at the end in their order. Stops at the first whose name is held
  // already (or comes earlier in the batch) and returns its place in the batch: the
  // values before it are added and `batch` keeps it and those after it. npos when all
  // were added (`batch` is left empty).
  std::size_t AddValues(std::vector<HiveValue>& batch);
  // Gives the value of that name the type and data, keeping its spelling and place, or
  // adds it at the end.
  void SetValue(HiveValue value);
  // false when there is no value of that name.
  bool RemoveValue(std::string_view value_name);
  // The subkey of that name, added at the end when missing; *added tells which.
  HiveKey& AddSubkey(std::string_view key_name, bool* added = nullptr);
  bool RemoveSubkey(std::string_view key_name);

  // Names, values and subkeys, in order (the index follows from them).
  bool operator==(const HiveKey& other) const {
    return name == other.name && values_ == other.values_ && subkeys_ == other.subkeys_;
  }

 private:
  std::vector<HiveValue> values_;
  std::vector<HiveKey> subkeys_;
  NameIndex value_index_;
  NameIndex subkey_index_;
};

// A key path below the root: its names, outermost first.
using KeyPath = std::vector<std::string>;

// Case-insensitive comparison of key and value names, as the Windows registry does
// (ASCII letters fold; other bytes compare exactly).
bool NamesEqual(std::string_view a, std::string_view b);

// Splits "Software\Brimwold\Quba4" into its names. A single trailing backslash is
// allowed; an empty name anywhere else ("a\\b", "\a") makes the path invalid (false).
// An empty path is the key itself (empty result, true).
bool SplitKeyPath(std::string_view path, KeyPath& out);

// True when `name` can be written in a hive file as a key name (UTF-8 without control
// characters or backslash, not empty) or as a value name (UTF-8 without control
// characters; may be empty). Names are written as they are, and a file that is not
// UTF-8 would be read back as Windows-1252, so other bytes are refused.
bool IsWritableKeyName(std::string_view name);
bool IsWritableValueName(std::string_view name);

class Hive {
 public:
  HiveKey& Root() { return root_; }
  const HiveKey& Root() const { return root_; }

  // nullptr when some key on the way does not exist.
  HiveKey* Find(const KeyPath& path);
  const HiveKey* Find(const KeyPath& path) const;
  // Creates every missing key on the way; returns the key and whether it was new.
  HiveKey& Create(const KeyPath& path, bool* created = nullptr);
  // Removes the key with everything below it; false when it does not exist. The root
  // cannot be removed.
  bool Remove(const KeyPath& path);

  bool operator==(const Hive&) const = default;

 private:
  HiveKey root_{std::string(kRootName)};
};

// Parses the text of a hive file, in time linear in its length. An empty text is an
// empty hive. On error the result is a HiveError with the line and the reason (path
// left empty).
std::variant<Hive, HiveError> ParseHive(std::string_view text);

// The text of a hive file: header, blank line, then one section per key (the root
// only when it has values), each followed by a blank line.
std::string SerializeHive(const Hive& hive);

}  // namespace quba::registry
