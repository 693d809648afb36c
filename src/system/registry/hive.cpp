#include "system/registry/hive.h"

#include <algorithm>
#include <cstdio>
#include <optional>

namespace quba::registry {

namespace {

char FoldAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Well-formed UTF-8: no stray continuation bytes, no overlong forms, no surrogates,
// nothing above U+10FFFF.
bool IsUtf8(const std::vector<std::uint8_t>& bytes) {
  std::size_t i = 0, n = bytes.size();
  while (i < n) {
    std::uint8_t b = bytes[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    int extra;
    std::uint32_t cp, min;
    if ((b & 0xE0) == 0xC0) {
      extra = 1, cp = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      extra = 2, cp = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      extra = 3, cp = b & 0x07, min = 0x10000;
    } else {
      return false;
    }
    if (n - i <= static_cast<std::size_t>(extra)) return false;
    for (int k = 1; k <= extra; ++k) {
      std::uint8_t c = bytes[i + k];
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

// A REG_SZ that the plain "text" form shows byte for byte.
bool IsPlainString(const std::vector<std::uint8_t>& bytes) {
  for (std::uint8_t b : bytes)
    if (IsControl(b)) return false;
  return IsUtf8(bytes);
}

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
    if (line.size() + item.size() > kMaxLine && line != "  ") {
      out += line;
      out += "\\\n";
      line = "  ";
    }
    line += item;
  }
  out += line;
  out += '\n';
}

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
    std::snprintf(buf, sizeof buf, "hex(%x):", static_cast<unsigned>(v.type));
    AppendHexList(out, name + buf, v.data);
  }
}

void AppendKey(std::string& out, const HiveKey& key, const std::string& path, bool is_root) {
  if (!is_root || !key.values.empty()) {
    out += '[';
    out += path;
    out += "]\n";
    for (const HiveValue& v : key.values) AppendValue(out, v);
    out += '\n';
  }
  for (const HiveKey& sub : key.subkeys) AppendKey(out, sub, path + "\\" + sub.name, false);
}

// ---------------------------------------------------------------------------------
// Parser

struct Line {
  std::string_view text;  // without the line break, a trailing CR, or edge blanks
  int number;
};

class Parser {
 public:
  explicit Parser(std::string_view text) {
    int number = 1;
    std::size_t pos = 0;
    while (pos <= text.size()) {
      std::size_t end = text.find('\n', pos);
      bool last = end == std::string_view::npos;
      if (last) end = text.size();
      std::string_view l = text.substr(pos, end - pos);
      if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
      while (!l.empty() && IsBlank(l.front())) l.remove_prefix(1);
      while (!l.empty() && IsBlank(l.back())) l.remove_suffix(1);
      if (!(last && l.empty() && pos == text.size() && number > 1)) lines_.push_back({l, number});
      ++number;
      if (last) break;
      pos = end + 1;
    }
  }

  std::variant<Hive, HiveError> Run() {
    std::string_view header = lines_[0].text;
    if (header.substr(0, 3) == "\xEF\xBB\xBF") header.remove_prefix(3);
    if (header != "REGEDIT4") {
      Fail(1, "the first line must be REGEDIT4");
      return *error_;
    }
    for (next_ = 1; next_ < lines_.size();) {
      const Line& line = lines_[next_++];
      if (line.text.empty() || line.text.front() == ';') continue;
      bool ok = line.text.front() == '['   ? ParseSection(line)
                : (line.text.front() == '"' || line.text.front() == '@') ? ParseValue(line)
                : Fail(line.number, "expected a [key] line or a \"name\"=value line");
      if (!ok) return *error_;
    }
    return std::move(hive_);
  }

 private:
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
    current_ = &hive_.Create(path);
    return true;
  }

  // Reads "..." at `pos` (which is at the opening quote) into `out`.
  bool ParseQuoted(const Line& line, std::size_t& pos, std::string& out, const char* what) {
    std::string_view t = line.text;
    ++pos;
    while (true) {
      if (pos >= t.size()) return Fail(line.number, std::string("missing closing quote of ") + what);
      char c = t[pos];
      if (c == '"') {
        ++pos;
        return true;
      }
      if (IsControl(static_cast<unsigned char>(c)))
        return Fail(line.number, std::string("control character in ") + what);
      if (c == '\\') {
        if (pos + 1 >= t.size() || (t[pos + 1] != '\\' && t[pos + 1] != '"'))
          return Fail(line.number, std::string("unknown escape in ") + what + " (only \\\\ and \\\" are allowed)");
        ++pos;
        c = t[pos];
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
      if (!ParseQuoted(line, pos, text, "a string value")) return false;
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
    } else if (rest == "-") {
      return Fail(line.number, "deleting a value (=-) belongs in an import file, not in the hive");
    } else {
      return Fail(line.number, "unknown value data; expected \"text\", dword:, hex: or hex(N):");
    }
    if (current_->FindValue(value.name))
      return Fail(line.number, "the value " + (value.name.empty() ? std::string("@") : "\"" + value.name + "\"") +
                                   " appears twice in its key");
    current_->values.push_back(std::move(value));
    return true;
  }

  // Comma-separated bytes of one or two hex digits, from `pos` of `first` on; a
  // trailing backslash continues the list on the next line.
  bool ParseHexList(const Line& first, std::size_t pos, std::vector<std::uint8_t>& out) {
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
        if (next_ >= lines_.size()) return Fail(line->number, "the file ends inside a continued value");
        line = &lines_[next_++];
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

  std::vector<Line> lines_;
  std::size_t next_ = 0;
  Hive hive_;
  HiveKey* current_ = nullptr;
  std::optional<HiveError> error_;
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

bool IsWritableValueName(std::string_view name) {
  return std::none_of(name.begin(), name.end(), [](char c) { return IsControl(static_cast<unsigned char>(c)); });
}

bool IsWritableKeyName(std::string_view name) {
  return !name.empty() && name.find('\\') == std::string_view::npos && IsWritableValueName(name);
}

namespace {

// The entry of `items` whose name equals `name` case-insensitively, or nullptr.
template <typename T>
T* FindNamed(std::vector<T>& items, std::string_view name) {
  for (T& item : items)
    if (NamesEqual(item.name, name)) return &item;
  return nullptr;
}

}  // namespace

HiveValue* HiveKey::FindValue(std::string_view value_name) { return FindNamed(values, value_name); }

const HiveValue* HiveKey::FindValue(std::string_view value_name) const {
  return const_cast<HiveKey*>(this)->FindValue(value_name);
}

HiveKey* HiveKey::FindSubkey(std::string_view key_name) { return FindNamed(subkeys, key_name); }

const HiveKey* HiveKey::FindSubkey(std::string_view key_name) const {
  return const_cast<HiveKey*>(this)->FindSubkey(key_name);
}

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
    HiveKey* sub = key->FindSubkey(name);
    if (!sub) {
      key->subkeys.push_back(HiveKey{name, {}, {}});
      sub = &key->subkeys.back();
      made = true;
    }
    key = sub;
  }
  if (created) *created = made;
  return *key;
}

bool Hive::Remove(const KeyPath& path) {
  if (path.empty()) return false;
  KeyPath parent_path(path.begin(), path.end() - 1);
  HiveKey* parent = Find(parent_path);
  if (!parent) return false;
  auto it = std::find_if(parent->subkeys.begin(), parent->subkeys.end(),
                         [&](const HiveKey& k) { return NamesEqual(k.name, path.back()); });
  if (it == parent->subkeys.end()) return false;
  parent->subkeys.erase(it);
  return true;
}

std::variant<Hive, HiveError> ParseHive(std::string_view text) {
  if (text.empty()) return Hive{};
  return Parser(text).Run();
}

std::string SerializeHive(const Hive& hive) {
  std::string out = "REGEDIT4\n\n";
  AppendKey(out, hive.Root(), std::string(kRootName), true);
  return out;
}

}  // namespace quba::registry
