#include "system/registry/hive.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <optional>
#include <random>
#include <stdexcept>
#include <utility>

namespace quba::registry {

namespace {

// Only ASCII letters fold. The bytes of a multi-byte UTF-8 character pass unchanged, so names that
// differ in the case of an accented letter are different names.
char FoldAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Takes an unsigned char on purpose: where char is signed, a UTF-8 byte such as 0xC3 would be
// negative and count as below 0x20.
bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The caller must have checked the character with IsHexDigit; anything else falls through to the
// last line and gives a meaningless number.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Where well-formed UTF-8 ends in `bytes` (no stray continuation bytes, no overlong
// forms, no surrogates, nothing above U+10FFFF): bytes.size() when it is UTF-8 all along.
std::size_t Utf8Prefix(std::string_view bytes) {
  std::size_t i = 0, n = bytes.size();
  while (i < n) {
    std::uint8_t b = static_cast<std::uint8_t>(bytes[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    int extra;
    // `min` is the smallest code point that needs this many bytes. It catches overlong forms: C0
    // AF decodes to 0x2F, which is below 0x80 and is refused.
    std::uint32_t cp, min;
    if ((b & 0xE0) == 0xC0) {
      extra = 1, cp = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      extra = 2, cp = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      extra = 3, cp = b & 0x07, min = 0x10000;
    } else {
      // A continuation byte where a character should start, or a lead byte of F8 and above.
      return i;
    }
    // n - i counts the lead byte too, so a three-byte form (extra = 2) with only two bytes left
    // stops here, before bytes[i + k] could read past the end.
    if (n - i <= static_cast<std::size_t>(extra)) return i;
    for (int k = 1; k <= extra; ++k) {
      std::uint8_t c = static_cast<std::uint8_t>(bytes[i + k]);
      if ((c & 0xC0) != 0x80) return i;
      cp = (cp << 6) | (c & 0x3F);
    }
    // `i` still stands on the lead byte, so the offset returned is where the bad sequence starts
    // and everything before it is well formed.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return i;
    i += extra + 1;
  }
  return n;
}

bool IsUtf8(const std::vector<std::uint8_t>& bytes) {
  std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return Utf8Prefix(view) == view.size();
}

// Writes whatever it is given, without checking for surrogates or the upper limit; the callers
// pass valid code points. For example 0x20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// UTF-16LE to UTF-8. false for an odd number of bytes or a surrogate without its pair;
// *bad_unit (when given) is then the offset, in bytes, of the unit that failed.
bool Utf16LeToUtf8(std::string_view in, std::string& out, std::size_t* bad_unit = nullptr) {
  out.clear();
  out.reserve(in.size());
  // Reads two bytes, so i + 1 must lie inside `in`; both callers of the lambda test that first.
  auto unit = [&](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(in[i]) |
                                      (static_cast<std::uint8_t>(in[i + 1]) << 8));
  };
  std::size_t i = 0;
  for (; i + 1 < in.size(); i += 2) {
    std::uint32_t u = unit(i);
    // A high surrogate followed by a low one. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
    // 0x1F600.
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < in.size() && unit(i + 2) >= 0xDC00 && unit(i + 2) <= 0xDFFF) {
      AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (unit(i + 2) - 0xDC00));
      // Skips the low surrogate; the loop's own step skips the high one.
      i += 2;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      // Reached for a low surrogate that comes first, and for a high one that is the last unit or
      // is followed by something else.
      if (bad_unit) *bad_unit = i;
      return false;
    } else {
      AppendUtf8(out, u);
    }
  }
  // The loop stops with one byte left when the length is odd.
  if (i != in.size()) {
    if (bad_unit) *bad_unit = i;
    return false;
  }
  return true;
}

// Windows-1252 to UTF-8. The five bytes the code page leaves undefined become the C1
// controls of the same number, as Windows converts them.
std::string Cp1252ToUtf8(std::string_view in) {
  static constexpr std::uint16_t kHigh[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  std::string out;
  out.reserve(in.size() + in.size() / 2);
  for (char c : in) {
    std::uint8_t b = static_cast<std::uint8_t>(c);
    // The table covers 0x80 to 0x9F only. From 0xA0 on the byte equals its code point, so 0xE9
    // goes through as U+00E9.
    AppendUtf8(out, b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : b);
  }
  return out;
}

// A REG_SZ that the plain "text" form shows byte for byte.
bool IsPlainString(const std::vector<std::uint8_t>& bytes) {
  // A tab or line break counts as a control character, so a string read from "a\nb" is written
  // back as hex(1):61,0a,62 and not in quotes. The bytes stay the same on the next read.
  for (std::uint8_t b : bytes)
    if (IsControl(b)) return false;
  return IsUtf8(bytes);
}

// Escapes backslash and quote and nothing else, so a control character in `text` would go out raw
// and ParseQuoted would refuse a name that holds one.
void AppendQuoted(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += '"';
}

const char kHexDigits[] = "0123456789abcdef";

// `prefix` is the start of the line up to and including "hex:" or "hex(N):".
void AppendHexList(std::string& out, std::string prefix, const std::vector<std::uint8_t>& data) {
  constexpr std::size_t kMaxLine = 79;  // the continuation backslash makes it 80
  std::string line = std::move(prefix);
  for (std::size_t i = 0; i < data.size(); ++i) {
    std::string item{kHexDigits[data[i] >> 4], kHexDigits[data[i] & 15]};
    if (i + 1 < data.size()) item += ',';
    // Each item carries its comma, so a break falls between bytes. A full continuation line holds
    // 25 of them: 2 + 25 * 3 = 77, and three more would pass 79. The test for a line of
    // indentation only avoids writing an empty continuation; a prefix that is too long by itself
    // is followed at once by a backslash, which ParseHexList accepts.
    if (line.size() + item.size() > kMaxLine && line != "  ") {
      out += line;
      out += "\\\n";
      line = "  ";
    }
    line += item;
  }
  // With no data this writes the prefix alone, which reads back as an empty value.
  out += line;
  out += '\n';
}

// Picks the most readable form that loses nothing. A string that is not plain, or a dword whose
// data is not exactly four bytes, falls to the hex(N) form, which keeps both type and bytes.
void AppendValue(std::string& out, const HiveValue& v) {
  std::string name;
  if (v.name.empty())
    name = "@";
  else
    AppendQuoted(name, v.name);
  name += '=';
  if (v.type == kRegSz && IsPlainString(v.data)) {
    out += name;
    AppendQuoted(out, std::string_view(reinterpret_cast<const char*>(v.data.data()), v.data.size()));
    out += '\n';
  } else if (v.type == kRegDword && v.data.size() == 4) {
    // Little-endian, as ParseValue stores it. The cast on the top byte keeps a value of 0x80 or
    // more from being shifted into the sign bit of an int.
    std::uint32_t x = v.data[0] | (v.data[1] << 8) | (v.data[2] << 16) |
                      (static_cast<std::uint32_t>(v.data[3]) << 24);
    char buf[16];
    std::snprintf(buf, sizeof buf, "dword:%08x", x);
    out += name;
    out += buf;
    out += '\n';
  } else if (v.type == kRegBinary) {
    AppendHexList(out, name + "hex:", v.data);
  } else {
    char buf[24];
    // The type is printed in hex because ParseValue reads it in hex: type 16 is written as
    // hex(10).
    std::snprintf(buf, sizeof buf, "hex(%x):", static_cast<unsigned>(v.type));
    AppendHexList(out, name + buf, v.data);
  }
}

bool IsStringType(std::uint32_t type) { return type == kRegSz || type == kRegExpandSz || type == kRegMultiSz; }

// Whether a value of a string type anywhere under `key` holds bytes that are not UTF-8.
bool HasRawStrings(const HiveKey& key) {
  for (const HiveValue& v : key.values())
    if (IsStringType(v.type) && !IsUtf8(v.data)) return true;
  for (const HiveKey& sub : key.subkeys())
    if (HasRawStrings(sub)) return true;
  return false;
}

// A root without values gets no header, but any other key does even when it is empty; otherwise
// empty keys would vanish on a save and reload.
void AppendKey(std::string& out, const HiveKey& key, const std::string& path, bool is_root) {
  if (!is_root || !key.values().empty()) {
    out += '[';
    out += path;
    out += "]\n";
    // Values must come before the subkeys: in the text a value belongs to the last [key] line
    // above it.
    for (const HiveValue& v : key.values()) AppendValue(out, v);
    out += '\n';
  }
  for (const HiveKey& sub : key.subkeys()) AppendKey(out, sub, path + "\\" + sub.name, false);
}

// ---------------------------------------------------------------------------------
// Parser

constexpr std::string_view kRegedit4 = "REGEDIT4";
constexpr std::string_view kVersion5 = "Windows Registry Editor Version 5.00";
// The second line of a REGEDIT4 file of ours whose string data in hex form is not all
// UTF-8: without it such a file would be taken as one written in Windows-1252.
constexpr std::string_view kRawStringsMark =
    "; UTF-8; the hex(1), hex(2) and hex(7) data are the values' own bytes";

struct Line {
  std::string_view text;  // without the line break, a trailing CR, or edge blanks
  int number = 0;
};

// The lines of a text, one after the other.
class LineCursor {
 public:
  explicit LineCursor(std::string_view text) : text_(text) {}

  // The next line of the text (false at its end): without the line break, a trailing
  // CR, or blanks at either edge. A text that ends with a line break has no empty line
  // after it.
  bool NextLine(Line& out) {
    if (pos_ > text_.size() || (pos_ == text_.size() && number_ > 1)) return false;
    std::size_t end = text_.find('\n', pos_);
    if (end == std::string_view::npos) end = text_.size();
    std::string_view l = text_.substr(pos_, end - pos_);
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    while (!l.empty() && IsBlank(l.front())) l.remove_prefix(1);
    while (!l.empty() && IsBlank(l.back())) l.remove_suffix(1);
    out = {l, number_++};
    pos_ = end + 1;
    return true;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;  // where the next line starts
  int number_ = 1;       // its number
};

class Parser {
 public:
  // How the string data in hex form (hex(1), hex(2), hex(7)) is encoded: UTF-16LE in a
  // "Windows Registry Editor Version 5.00" file, Windows-1252 in a REGEDIT4 file written
  // in that code page, else the values' own bytes.
  enum class HexStrings { Bytes, Utf16, Cp1252 };
  Parser(std::string_view text, HexStrings hex_strings) : lines_(text), hex_strings_(hex_strings) {}

  std::variant<Hive, HiveError> Run() {
    Line line;
    if (!lines_.NextLine(line) ||
        line.text != (hex_strings_ == HexStrings::Utf16 ? kVersion5 : kRegedit4)) {
      Fail(1, "the first line must be REGEDIT4 or Windows Registry Editor Version 5.00");
      return *error_;
    }
    while (lines_.NextLine(line)) {
      if (line.text.empty() || line.text.front() == ';') continue;
      bool ok = line.text.front() == '['   ? ParseSection(line)
                : (line.text.front() == '"' || line.text.front() == '@') ? ParseValue(line)
                : Fail(line.number, "expected a [key] line or a \"name\"=value line");
      if (!ok) {
        // A repeated name before this line is the first fault of the file.
        AddPending();
        return *error_;
      }
    }
    if (!AddPending()) return *error_;
    return std::move(hive_);
  }

 private:
  // Returns false so that a parse function can report and leave in one statement.
  bool Fail(int line, std::string reason) {
    error_ = HiveError{std::string(), line, std::move(reason)};
    return false;
  }

  bool ParseSection(const Line& line) {
    std::string_view t = line.text;
    if (t.back() != ']') return Fail(line.number, "a [key] line must end with ']'");
    t = t.substr(1, t.size() - 2);
    if (!t.empty() && t.front() == '-')
      return Fail(line.number, "deleting a key ([-key]) belongs in an import file, not in the hive");
    std::size_t slash = t.find('\\');
    std::string_view root = t.substr(0, slash);
    if (!NamesEqual(root, kRootName))
      return Fail(line.number, "only keys of HKEY_CURRENT_USER belong in this file");
    KeyPath path;
    if (slash != std::string_view::npos) {
      std::string_view rest = t.substr(slash + 1);
      std::size_t pos = 0;
      while (true) {
        std::size_t next = rest.find('\\', pos);
        std::string_view name = rest.substr(pos, next == std::string_view::npos ? next : next - pos);
        if (name.empty()) return Fail(line.number, "a key name is empty");
        if (!IsWritableKeyName(name)) return Fail(line.number, "a key name holds a control character");
        path.emplace_back(name);
        if (path.size() > kMaxKeyDepth) return Fail(line.number, "keys nest deeper than 512 levels");
        if (next == std::string_view::npos) break;
        pos = next + 1;
      }
    }
    if (!AddPending()) return false;
    current_ = &hive_.Create(path);
    // The section's values are counted ahead, so that a key of a million values is
    // held in one array from the start.
    std::size_t count = 0;
    LineCursor ahead = lines_;
    for (Line l; ahead.NextLine(l) && !l.text.starts_with('[');)
      if (l.text.starts_with('"') || l.text.starts_with('@')) ++count;
    pending_.reserve(count);
    pending_lines_.reserve(count);
    return true;
  }

  // Adds the values of the section read so far to its key, all at once (the key's
  // index takes a run far faster than one value at a time); false, with the line of
  // the value, when a name comes twice in the key.
  bool AddPending() {
    if (pending_.empty()) return true;
    const std::size_t refused = current_->AddValues(pending_);
    if (refused == std::string::npos) {
      pending_lines_.clear();
      return true;
    }
    const std::string& name = pending_.front().name;
    return Fail(pending_lines_[refused],
                "the value " + (name.empty() ? std::string("@") : "\"" + name + "\"") +
                    " appears twice in its key");
  }

  // Reads "..." at `pos` (which is at the opening quote) into `out`. A name knows only
  // the escapes \\ and \"; string data also \r, \n and \0 and raw tabs, as
  // registry editors write them.
  bool ParseQuoted(const Line& line, std::size_t& pos, std::string& out, const char* what, bool data = false) {
    // On success `pos` is left just behind the closing quote, where the caller goes on reading.
    std::string_view t = line.text;
    ++pos;
    while (true) {
      if (pos >= t.size()) return Fail(line.number, std::string("missing closing quote of ") + what);
      char c = t[pos];
      if (c == '"') {
        ++pos;
        return true;
      }
      if (IsControl(static_cast<unsigned char>(c)) && !(data && c == '\t'))
        return Fail(line.number, std::string("control character in ") + what);
      if (c == '\\') {
        // A backslash at the very end of the line gives a NUL here, which matches none of the
        // escapes (the one for data is the digit 0), so it is reported as unknown.
        char e = pos + 1 < t.size() ? t[pos + 1] : '\0';
        if (e == '\\' || e == '"')
          c = e;
        else if (data && e == 'r')
          c = '\r';
        else if (data && e == 'n')
          c = '\n';
        else if (data && e == '0')
          c = '\0';
        else if (data)
          return Fail(line.number, std::string("unknown escape in ") + what +
                                       " (\\\\, \\\", \\r, \\n and \\0 are allowed)");
        else
          return Fail(line.number, std::string("unknown escape in ") + what + " (only \\\\ and \\\" are allowed)");
        // Steps over the backslash; the step below takes the escaped character.
        ++pos;
      }
      out += c;
      ++pos;
    }
  }

  bool ParseValue(const Line& line) {
    if (!current_) return Fail(line.number, "a value comes before any [key] line");
    std::string_view t = line.text;
    std::size_t pos = 0;
    HiveValue value;
    if (t[0] == '@') {
      pos = 1;
    } else if (!ParseQuoted(line, pos, value.name, "a value name")) {
      return false;
    }
    while (pos < t.size() && IsBlank(t[pos])) ++pos;
    if (pos >= t.size() || t[pos] != '=') return Fail(line.number, "expected '=' after the value name");
    ++pos;
    while (pos < t.size() && IsBlank(t[pos])) ++pos;
    std::string_view rest = t.substr(pos);
    auto starts = [&](std::string_view p) {
      if (rest.size() < p.size()) return false;
      for (std::size_t i = 0; i < p.size(); ++i)
        if (FoldAscii(rest[i]) != FoldAscii(p[i])) return false;
      return true;
    };
    if (!rest.empty() && rest.front() == '"') {
      std::string text;
      if (!ParseQuoted(line, pos, text, "a string value", true)) return false;
      if (pos != t.size()) return Fail(line.number, "unexpected text after the closing quote");
      value.type = kRegSz;
      value.data.assign(text.begin(), text.end());
    } else if (starts("dword:")) {
      std::string_view digits = rest.substr(6);
      if (digits.empty() || digits.size() > 8 || !std::all_of(digits.begin(), digits.end(), IsHexDigit))
        return Fail(line.number, "dword: needs 1 to 8 hex digits");
      std::uint32_t x = 0;
      for (char c : digits) x = (x << 4) | HexValue(c);
      value.type = kRegDword;
      value.data = {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(x >> 8),
                    static_cast<std::uint8_t>(x >> 16), static_cast<std::uint8_t>(x >> 24)};
    } else if (starts("hex:")) {
      value.type = kRegBinary;
      if (!ParseHexList(line, pos + 4, value.data)) return false;
    } else if (starts("hex(")) {
      std::size_t p = 4, close = rest.find(')', 4);
      std::string_view digits = rest.substr(p, close == std::string_view::npos ? 0 : close - p);
      if (close == std::string_view::npos || digits.empty() || digits.size() > 8 ||
          !std::all_of(digits.begin(), digits.end(), IsHexDigit) || close + 1 >= rest.size() ||
          rest[close + 1] != ':')
        return Fail(line.number, "hex(N): needs a type of 1 to 8 hex digits");
      value.type = 0;
      for (char c : digits) value.type = (value.type << 4) | HexValue(c);
      if (!ParseHexList(line, pos + close + 2, value.data)) return false;
      if (IsStringType(value.type) && hex_strings_ == HexStrings::Utf16) {
        std::string utf8;
        if (!Utf16LeToUtf8(std::string_view(reinterpret_cast<const char*>(value.data.data()), value.data.size()), utf8))
          return Fail(line.number, "the string data is not UTF-16 (an odd byte count or a lone surrogate)");
        value.data.assign(utf8.begin(), utf8.end());
      } else if (IsStringType(value.type) && hex_strings_ == HexStrings::Cp1252) {
        const std::string utf8 =
            Cp1252ToUtf8(std::string_view(reinterpret_cast<const char*>(value.data.data()), value.data.size()));
        value.data.assign(utf8.begin(), utf8.end());
      } else if (IsStringType(value.type) && !IsUtf8(value.data)) {
        raw_strings_ = true;
      }
    } else if (rest == "-") {
      return Fail(line.number, "deleting a value (=-) belongs in an import file, not in the hive");
    } else {
      return Fail(line.number, "unknown value data; expected \"text\", dword:, hex: or hex(N):");
    }
    pending_.push_back(std::move(value));
    pending_lines_.push_back(line.number);
    return true;
  }

  // Comma-separated bytes of one or two hex digits, from `pos` of `first` on; a
  // trailing backslash continues the list on the next line.
  bool ParseHexList(const Line& first, std::size_t pos, std::vector<std::uint8_t>& out) {
    Line next;
    const Line* line = &first;
    bool want_byte = true, any = false;
    while (true) {
      std::string_view t = line->text;
      while (pos < t.size() && IsBlank(t[pos])) ++pos;
      if (pos >= t.size()) {
        if (any && want_byte) return Fail(line->number, "expected a hex byte after ','");
        return true;
      }
      char c = t[pos];
      if (c == '\\') {
        std::size_t after = pos + 1;
        while (after < t.size() && IsBlank(t[after])) ++after;
        if (after != t.size()) return Fail(line->number, "a backslash in a hex list must end the line");
        const int number = line->number;
        if (!lines_.NextLine(next)) return Fail(number, "the file ends inside a continued value");
        line = &next;
        pos = 0;
        continue;
      }
      if (IsHexDigit(c)) {
        if (!want_byte) return Fail(line->number, "expected ',' between hex bytes");
        int v = HexValue(c);
        ++pos;
        if (pos < t.size() && IsHexDigit(t[pos])) v = v * 16 + HexValue(t[pos++]);
        if (pos < t.size() && IsHexDigit(t[pos])) return Fail(line->number, "a hex byte has at most two digits");
        out.push_back(static_cast<std::uint8_t>(v));
        want_byte = false;
        any = true;
        continue;
      }
      if (c == ',') {
        if (want_byte) return Fail(line->number, "expected a hex byte before ','");
        want_byte = true;
        ++pos;
        continue;
      }
      return Fail(line->number, "unexpected character in a hex list");
    }
  }

  LineCursor lines_;
  HexStrings hex_strings_ = HexStrings::Bytes;
  Hive hive_;
  HiveKey* current_ = nullptr;
  std::vector<HiveValue> pending_;  // the values of the current section not yet in its key
  std::vector<int> pending_lines_;
  std::optional<HiveError> error_;

 public:
  // After Run: string data in hex form that was taken as bytes and is not UTF-8.
  bool raw_strings_ = false;
};

}  // namespace

std::string HiveError::Message() const {
  std::string out = path;
  if (line > 0) {
    out += (out.empty() ? "line " : " line ") + std::to_string(line);
  }
  if (!out.empty()) out += ": ";
  return out + reason;
}

bool NamesEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  return true;
}

// An empty path means the root and gives no names. One trailing backslash is tolerated, but a lone
// "\" or a doubled one in the middle leaves an empty name and fails, with `out` possibly half
// filled.
bool SplitKeyPath(std::string_view path, KeyPath& out) {
  out.clear();
  if (path.empty()) return true;
  if (path.back() == '\\') path.remove_suffix(1);
  std::size_t pos = 0;
  while (true) {
    std::size_t next = path.find('\\', pos);
    std::string_view name = path.substr(pos, next == std::string_view::npos ? next : next - pos);
    if (name.empty()) return false;
    out.emplace_back(name);
    if (next == std::string_view::npos) return true;
    pos = next + 1;
  }
}

// The empty name passes: it is the default value, written as @.
bool IsWritableValueName(std::string_view name) {
  return std::none_of(name.begin(), name.end(), [](char c) { return IsControl(static_cast<unsigned char>(c)); }) &&
         Utf8Prefix(name) == name.size();
}

bool IsWritableKeyName(std::string_view name) {
  return !name.empty() && name.find('\\') == std::string_view::npos && IsWritableValueName(name);
}

namespace {

// A per-process seed, so that no fixed set of names collides in every run.
std::uint64_t HashSeed() {
  static const std::uint64_t seed = [] {
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
  }();
  return seed;
}

// FNV-1a over the folded name, then a full avalanche (the finaliser of MurmurHash3),
// so that similar names ("Filler 00000001", "Filler 00000002") spread over the table.
std::uint64_t FoldedHash(std::string_view name) {
  std::uint64_t h = 0xcbf29ce484222325ULL ^ HashSeed();
  for (char c : name) h = (h ^ static_cast<std::uint8_t>(FoldAscii(c))) * 0x100000001b3ULL;
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 33;
  return h;
}

}  // namespace

void NameIndex::Reserve(std::size_t count) {
  std::size_t want = 8;
  while (3 * want < 4 * count) want *= 2;
  if (want > slots_.size()) Grow(want);
}

void NameIndex::Grow(std::size_t slots) {
  std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(slots));
  const std::size_t mask = slots - 1;
  for (const Slot& s : old) {
    if (!s.at) continue;
    std::size_t i = s.hash & mask;
    while (slots_[i].at) i = (i + 1) & mask;
    slots_[i] = s;
  }
}

template <typename NameAt>
std::size_t NameIndex::Find(std::string_view name, const NameAt& name_at) const {
  if (slots_.empty()) return kNone;
  const std::uint32_t hash = static_cast<std::uint32_t>(FoldedHash(name));
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    if (!s.at) return kNone;
    if (s.hash == hash && NamesEqual(name_at(s.at - 1), name)) return s.at - 1;
  }
}

template <typename NameAt>
std::size_t NameIndex::Insert(std::string_view name, std::size_t pos, const NameAt& name_at) {
  if (pos >= std::numeric_limits<std::uint32_t>::max())
    throw std::length_error("too many names in one key");
  if (4 * (count_ + 1) > 3 * slots_.size()) Grow(std::max<std::size_t>(8, 2 * slots_.size()));
  const std::uint32_t hash = static_cast<std::uint32_t>(FoldedHash(name));
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = hash & mask;
  for (;; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    if (!s.at) break;
    if (s.hash == hash && NamesEqual(name_at(s.at - 1), name)) return s.at - 1;
  }
  slots_[i] = Slot{hash, static_cast<std::uint32_t>(pos + 1)};
  ++count_;
  return pos;
}

template <typename NameAt>
std::size_t NameIndex::InsertRun(std::size_t first, std::size_t end, const NameAt& name_at) {
  if (end >= std::numeric_limits<std::uint32_t>::max())
    throw std::length_error("too many names in one key");
  const std::size_t n = end - first;
  Reserve(count_ + n);
  std::vector<std::uint32_t> hashes(n);
  for (std::size_t k = 0; k < n; ++k)
    hashes[k] = static_cast<std::uint32_t>(FoldedHash(name_at(first + k)));
  const std::size_t mask = slots_.size() - 1;
  constexpr std::size_t kAhead = 16;
  for (std::size_t k = 0; k < n; ++k) {
    if (k + kAhead < n) __builtin_prefetch(&slots_[hashes[k + kAhead] & mask], 1);
    const std::uint32_t hash = hashes[k];
    std::size_t i = hash & mask;
    for (; slots_[i].at; i = (i + 1) & mask)
      if (slots_[i].hash == hash && NamesEqual(name_at(slots_[i].at - 1), name_at(first + k)))
        return k;
    slots_[i] = Slot{hash, static_cast<std::uint32_t>(first + k + 1)};
    ++count_;
  }
  return n;
}

void NameIndex::EraseAt(std::string_view name, std::size_t pos) {
  const std::uint32_t hash = static_cast<std::uint32_t>(FoldedHash(name));
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = hash & mask;
  while (slots_[i].at != pos + 1) i = (i + 1) & mask;
  // Backward-shift deletion: every later slot of the run that may live in the gap moves
  // into it, so no probe ever stops early at a hole.
  for (std::size_t j = (i + 1) & mask; slots_[j].at; j = (j + 1) & mask) {
    const std::size_t home = slots_[j].hash & mask;
    if (((j - home) & mask) >= ((j - i) & mask)) {
      slots_[i] = slots_[j];
      i = j;
    }
  }
  slots_[i] = Slot{};
  --count_;
  for (Slot& s : slots_)
    if (s.at > pos + 1) --s.at;
}

namespace {

template <typename T>
auto NameOf(const std::vector<T>& items) {
  return [&items](std::size_t pos) -> std::string_view { return items[pos].name; };
}

template <typename T>
T* Lookup(std::vector<T>& items, const NameIndex& index, std::string_view name) {
  const std::size_t at = index.Find(name, NameOf(items));
  return at == NameIndex::kNone ? nullptr : &items[at];
}

template <typename T>
bool Erase(std::vector<T>& items, NameIndex& index, std::string_view name) {
  const std::size_t at = index.Find(name, NameOf(items));
  if (at == NameIndex::kNone) return false;
  index.EraseAt(items[at].name, at);
  items.erase(items.begin() + static_cast<std::ptrdiff_t>(at));
  return true;
}

}  // namespace

HiveValue* HiveKey::FindValue(std::string_view value_name) { return Lookup(values_, value_index_, value_name); }

const HiveValue* HiveKey::FindValue(std::string_view value_name) const {
  return const_cast<HiveKey*>(this)->FindValue(value_name);
}

HiveKey* HiveKey::FindSubkey(std::string_view key_name) { return Lookup(subkeys_, subkey_index_, key_name); }

const HiveKey* HiveKey::FindSubkey(std::string_view key_name) const {
  return const_cast<HiveKey*>(this)->FindSubkey(key_name);
}

bool HiveKey::AddValue(HiveValue value) {
  if (value_index_.Insert(value.name, values_.size(), NameOf(values_)) != values_.size())
    return false;
  values_.push_back(std::move(value));
  return true;
}

std::size_t HiveKey::AddValues(std::vector<HiveValue>& batch) {
  const std::size_t first = values_.size();
  if (values_.empty()) {
    values_.swap(batch);
  } else {
    values_.insert(values_.end(), std::make_move_iterator(batch.begin()),
                   std::make_move_iterator(batch.end()));
  }
  batch.clear();
  const std::size_t added = value_index_.InsertRun(first, values_.size(), NameOf(values_));
  if (first + added == values_.size()) return std::string::npos;
  const auto refused = values_.begin() + static_cast<std::ptrdiff_t>(first + added);
  batch.assign(std::make_move_iterator(refused), std::make_move_iterator(values_.end()));
  values_.erase(refused, values_.end());
  return added;
}

void HiveKey::SetValue(HiveValue value) {
  if (HiveValue* v = FindValue(value.name)) {
    // An existing value keeps its place in the order and the spelling of its name; only type and
    // data change.
    v->type = value.type;
    v->data = std::move(value.data);
  } else {
    AddValue(std::move(value));
  }
}

bool HiveKey::RemoveValue(std::string_view value_name) { return Erase(values_, value_index_, value_name); }

HiveKey& HiveKey::AddSubkey(std::string_view key_name, bool* added) {
  const std::size_t at = subkey_index_.Insert(key_name, subkeys_.size(), NameOf(subkeys_));
  const bool fresh = at == subkeys_.size();
  if (fresh) subkeys_.emplace_back(std::string(key_name));
  if (added) *added = fresh;
  return subkeys_[at];
}

bool HiveKey::RemoveSubkey(std::string_view key_name) { return Erase(subkeys_, subkey_index_, key_name); }

HiveKey* Hive::Find(const KeyPath& path) {
  HiveKey* key = &root_;
  for (const std::string& name : path) {
    key = key->FindSubkey(name);
    if (!key) return nullptr;
  }
  return key;
}

const HiveKey* Hive::Find(const KeyPath& path) const { return const_cast<Hive*>(this)->Find(path); }

HiveKey& Hive::Create(const KeyPath& path, bool* created) {
  HiveKey* key = &root_;
  bool made = false;
  for (const std::string& name : path) {
    bool added = false;
    // Adding a subkey may move the children of `key` but not `key` itself, so walking down by
    // pointer holds.
    key = &key->AddSubkey(name, &added);
    made = made || added;
  }
  // True when at least one level of the path was new.
  if (created) *created = made;
  return *key;
}

bool Hive::Remove(const KeyPath& path) {
  // The root has no parent to be removed from.
  if (path.empty()) return false;
  KeyPath parent_path(path.begin(), path.end() - 1);
  HiveKey* parent = Find(parent_path);
  // Takes the whole subtree with it; a missing parent gives false, like a missing key.
  return parent && parent->RemoveSubkey(path.back());
}

std::variant<Hive, HiveError> ParseHive(std::string_view text) {
  if (text.empty()) return Hive{};
  // The text is brought to UTF-8 before it is parsed: a UTF-16LE file (with its
  // byte-order mark) is converted, a UTF-8 byte-order mark dropped, and a REGEDIT4 file
  // that is not UTF-8 read as Windows-1252, the code page Windows editors write it in.
  std::string converted;
  if (text.starts_with("\xFF\xFE")) {
    std::size_t bad = 0;
    if (!Utf16LeToUtf8(text.substr(2), converted, &bad)) {
      std::string_view good = text.substr(2, bad);
      int line = 1;
      for (std::size_t i = 0; i + 1 < good.size(); i += 2)
        if (good[i] == '\n' && good[i + 1] == 0) ++line;
      return HiveError{std::string(), line, "the file is not valid UTF-16 (an odd byte count or a lone surrogate)"};
    }
    text = converted;
  } else if (text.starts_with("\xEF\xBB\xBF")) {
    text.remove_prefix(3);
  }
  const bool version5 = text.starts_with(kVersion5);
  using HexStrings = Parser::HexStrings;
  if (const std::size_t valid = Utf8Prefix(text); valid != text.size()) {
    if (version5) {
      const int line = 1 + static_cast<int>(std::count(text.begin(), text.begin() + valid, '\n'));
      return HiveError{std::string(), line, "the file is not valid UTF-8 or UTF-16"};
    }
    converted = Cp1252ToUtf8(text);
    return Parser(converted, HexStrings::Cp1252).Run();
  }
  if (version5) return Parser(text, HexStrings::Utf16).Run();
  // A REGEDIT4 text in UTF-8 whose string data in hex form is not: written in Windows-1252
  // after all, unless it is one of ours that says its bytes are their own.
  Parser parser(text, HexStrings::Bytes);
  std::variant<Hive, HiveError> result = parser.Run();
  if (!parser.raw_strings_ || std::holds_alternative<HiveError>(result)) return result;
  std::string_view second = text.substr(std::min(text.size(), text.find('\n') + 1));
  second = second.substr(0, second.find('\n'));
  if (!second.empty() && second.back() == '\r') second.remove_suffix(1);
  if (second == kRawStringsMark) return result;
  converted = Cp1252ToUtf8(text);
  return Parser(converted, HexStrings::Cp1252).Run();
}

std::string SerializeHive(const Hive& hive) {
  std::string out = "REGEDIT4\n";
  if (HasRawStrings(hive.Root())) (out += kRawStringsMark) += '\n';
  out += '\n';
  AppendKey(out, hive.Root(), std::string(kRootName), true);
  return out;
}

}  // namespace quba::registry
