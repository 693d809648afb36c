/*
 * Turns a textual version description into the binary node tree of a version resource, and finds
 * nodes in such a tree again. parse_description fills a VersionInfo, build_block writes it out
 * through a Writer, and find_node follows a path through the bytes, letting read_node decode one
 * node at a time. Writer nodes must be closed innermost first, because a parent's length is
 * measured from the buffer size at the moment it is closed and so takes in its children. On the
 * reading side nothing is kept between calls, and a child is bounded by its parent's end.
 */
#include "system/version/version_block.h"

#include <charconv>
#include <cstring>

#include "system/kernel/utf8.h"

namespace quba::version {

namespace {

// Rounds up to a multiple of 4: 6 gives 9 & ~3 = 8, while 8 stays 8.
std::size_t align4(std::size_t n) { return (n + 3) & ~std::size_t(3); }

// Takes the low byte first whatever the host's byte order. There is no bounds check: the caller
// must know that at + 1 lies inside b.
std::uint16_t get16(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint16_t(b[at] | b[at + 1] << 8);
}

class Writer {
 public:
  std::vector<std::uint8_t> out;

  void pad() {
    while (out.size() % 4) out.push_back(0);
  }
  void put16(std::uint16_t v) {
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
  }
  void put32(std::uint32_t v) {
    put16(std::uint16_t(v));
    put16(std::uint16_t(v >> 16));
  }
  void text(std::u16string_view s) {
    for (char16_t c : s) put16(std::uint16_t(c));
    put16(0);
  }
  // Starts a node; returns where its length goes.
  std::size_t begin(std::uint16_t value_length, std::uint16_t type, std::u16string_view key) {
    // This padding comes before the offset is taken, so it counts towards the parent, which is
    // still open, but not towards the previous sibling, whose length is already stored.
    pad();
    const std::size_t at = out.size();
    // Placeholder for the length, patched by end() once the content is written.
    put16(0);
    put16(value_length);
    put16(type);
    text(key);
    // The value starts on a DWORD. "Translation" takes 6 header bytes plus 24 for the key and its
    // zero, 30 in all, so two zero bytes follow.
    pad();
    return at;
  }
  void end(std::size_t at) {
    const std::size_t n = out.size() - at;
    out[at] = std::uint8_t(n);
    out[at + 1] = std::uint8_t(n >> 8);
  }
};

std::u16string u16(std::string_view s) { return utf8_to_utf16(s); }

// Folds only ASCII a-z; other letters must match exactly.
bool iequal_key(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'a' && x <= u'z') x = char16_t(x - 32);
    if (y >= u'a' && y <= u'z') y = char16_t(y - 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace

std::string utf16_to_utf8(std::u16string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    // The bound is tested before s[i + 1] is read, so a high surrogate that ends the text drops to
    // the replacement branch.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      // Each half carries 10 bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    kernel::append_utf8(out, c);
  }
  return out;
}

std::u16string utf8_to_utf16(std::string_view s) {
  std::u16string out;
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    char32_t c;
    std::size_t n;
    // The lead byte's top bits give the sequence length and its low bits start the code point. A
    // stray continuation byte matches no case and is replaced by itself.
    if (b < 0x80) { c = b; n = 1; }
    else if ((b & 0xE0) == 0xC0) { c = b & 0x1F; n = 2; }
    else if ((b & 0xF0) == 0xE0) { c = b & 0x0F; n = 3; }
    else if ((b & 0xF8) == 0xF0) { c = b & 0x07; n = 4; }
    else { out += u'\uFFFD'; ++i; continue; }
    if (i + n > s.size()) { out += u'\uFFFD'; break; }
    bool ok = true;
    for (std::size_t k = 1; k < n; ++k) {
      const unsigned char t = static_cast<unsigned char>(s[i + k]);
      if ((t & 0xC0) != 0x80) ok = false;
      c = (c << 6) | (t & 0x3F);
    }
    // After a bad continuation byte only the lead byte is skipped, so what follows is decoded
    // afresh: C3 41 gives U+FFFD and then 'A'.
    i += ok ? n : 1;
    if (!ok || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) { out += u'\uFFFD'; continue; }
    if (c >= 0x10000) {
      c -= 0x10000;
      out += char16_t(0xD800 + (c >> 10));
      out += char16_t(0xDC00 + (c & 0x3FF));
    } else {
      out += char16_t(c);
    }
  }
  return out;
}

std::vector<std::uint8_t> build_block(const VersionInfo& info) {
  Writer w;
  const std::size_t root = w.begin(kFixedInfoSize, 0, u"VS_VERSION_INFO");
  const FixedFileInfo& f = info.fixed;
  // Thirteen DWORDs in declaration order make the 52 bytes announced as the root's value length.
  // Going through put32 keeps them little-endian on any host.
  for (std::uint32_t v : {f.dwSignature, f.dwStrucVersion, f.dwFileVersionMS, f.dwFileVersionLS,
                          f.dwProductVersionMS, f.dwProductVersionLS, f.dwFileFlagsMask, f.dwFileFlags,
                          f.dwFileOS, f.dwFileType, f.dwFileSubtype, f.dwFileDateMS, f.dwFileDateLS})
    w.put32(v);
  // An empty list leaves out the whole branch, not just its entries.
  if (!info.tables.empty()) {
    const std::size_t sfi = w.begin(0, 1, u"StringFileInfo");
    for (const StringTable& t : info.tables) {
      const std::size_t table = w.begin(0, 1, u16(t.name));
      for (const auto& [key, value] : t.strings) {
        const std::u16string v = u16(value);
        // A text length counts UTF-16 units including the zero that text() adds: "1.0" is stored
        // as 4 and takes 8 bytes.
        const std::size_t s = w.begin(std::uint16_t(v.size() + 1), 1, u16(key));
        w.text(v);
        w.end(s);
      }
      w.end(table);
    }
    w.end(sfi);
  }
  if (!info.translations.empty()) {
    const std::size_t vfi = w.begin(0, 1, u"VarFileInfo");
    // A binary value, so its length is in bytes: 4 for each language and code page pair.
    const std::size_t var = w.begin(std::uint16_t(4 * info.translations.size()), 0, u"Translation");
    for (auto [lang, cp] : info.translations) {
      w.put16(lang);
      w.put16(cp);
    }
    w.end(var);
    w.end(vfi);
  }
  w.end(root);
  return w.out;
}

std::optional<Node> read_node(std::span<const std::uint8_t> block, std::size_t offset, std::size_t limit) {
  limit = std::min(limit, block.size());
  // offset > limit is tested before the subtraction, which would otherwise wrap around, being
  // unsigned.
  if (offset % 4 != 0 || offset > limit || limit - offset < 6) return std::nullopt;
  Node n;
  n.offset = offset;
  n.length = get16(block, offset);
  n.value_length = get16(block, offset + 2);
  n.type = get16(block, offset + 4);
  // A length under 6 would not cover the node's own header. Refusing it also guarantees that the
  // sibling walk in find_node moves forward.
  if (n.length < 6 || n.length > limit - offset) return std::nullopt;
  n.end = offset + n.length;
  std::size_t p = offset + 6;
  while (true) {
    if (p + 2 > n.end) return std::nullopt;  // key not terminated inside the node
    const char16_t c = char16_t(get16(block, p));
    p += 2;
    if (c == 0) break;
    n.key += c;
  }
  // A node may end right after its key, without padding, and align4(p) would then lie past its
  // end. Clamped, the value and the children are simply empty.
  n.value_offset = std::min(align4(p), n.end);
  const std::size_t declared = n.type == 1 ? std::size_t(n.value_length) * 2 : n.value_length;
  // A declared length larger than the node is cut to what the node holds; it does not make the
  // read fail.
  n.value_bytes = std::min(declared, n.end - n.value_offset);
  n.children_offset = std::min(align4(n.value_offset + n.value_bytes), n.end);
  return n;
}

// The walk starts at the root, whose own key is not compared. A path with no names in it, such as
// "\" or an empty one, therefore returns the root.
std::optional<Node> find_node(std::span<const std::uint8_t> block, std::string_view path) {
  std::optional<Node> node = read_node(block, 0, block.size());
  if (!node) return std::nullopt;
  std::size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && (path[i] == '\\' || path[i] == '/')) ++i;
    if (i >= path.size()) break;
    std::size_t j = i;
    while (j < path.size() && path[j] != '\\' && path[j] != '/') ++j;
    const std::u16string want = utf8_to_utf16(path.substr(i, j - i));
    i = j;
    std::optional<Node> found;
    for (std::size_t at = node->children_offset; at < node->end;) {
      std::optional<Node> child = read_node(block, at, node->end);
      // A malformed child ends the search at this level, since without its length the next sibling
      // cannot be located.
      if (!child) break;
      if (iequal_key(child->key, want)) {
        found = child;
        break;
      }
      // A node's length leaves out the padding after it, so an end at 90 means the next sibling
      // starts at 92.
      at = align4(child->end);
    }
    if (!found) return std::nullopt;
    node = found;
  }
  return node;
}

namespace {

bool parse_number(std::string_view s, std::uint32_t& out) {
  int base = 10;
  // A bare "0x" is too short for this test; it is read as decimal and refused at the x.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    base = 16;
  }
  if (s.empty()) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out, base);
  // from_chars reports overflow through ec, and the pointer check refuses leftovers such as the
  // "a" of "12a".
  return ec == std::errc() && p == s.data() + s.size();
}

// "a.b.c.d" (or with commas) into the two DWORDs of a version.
bool parse_version(std::string_view s, std::uint32_t& ms, std::uint32_t& ls) {
  std::uint32_t part[4];
  for (int k = 0; k < 4; ++k) {
    // The last part takes everything that remains, so a fifth number makes parse_number fail on
    // the separator.
    const std::size_t e = k < 3 ? s.find_first_of(".,") : s.size();
    if (e == std::string_view::npos) return false;
    if (!parse_number(s.substr(0, e), part[k]) || part[k] > 0xFFFF) return false;
    s.remove_prefix(k < 3 ? e + 1 : e);
  }
  ms = part[0] << 16 | part[1];
  ls = part[2] << 16 | part[3];
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// A quoted text: "" inside stands for one quote.
bool parse_quoted(std::string_view s, std::string& out) {
  // The size test keeps a lone quote from counting as both the opening and the closing one.
  if (s.size() < 2 || s.front() != '"' || s.back() != '"') return false;
  s = s.substr(1, s.size() - 2);
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '"') {
      if (i + 1 >= s.size() || s[i + 1] != '"') return false;
      ++i;
    }
    out += s[i];
  }
  return true;
}

}  // namespace

// Stops at the first bad line and discards what was gathered. Fields not mentioned keep their
// FixedFileInfo defaults, so an empty text succeeds.
std::optional<VersionInfo> parse_description(std::string_view text, std::string* error) {
  VersionInfo info;
  int line_no = 0;
  auto fail = [&](const std::string& why) -> std::optional<VersionInfo> {
    if (error) *error = "line " + std::to_string(line_no) + ": " + why;
    return std::nullopt;
  };
  while (!text.empty()) {
    ++line_no;
    const std::size_t nl = text.find('\n');
    std::string_view line = trim(text.substr(0, nl));
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    if (line.empty() || line.starts_with("//")) continue;
    const std::size_t sp = line.find_first_of(" \t");
    const std::string_view word = line.substr(0, sp);
    const std::string_view rest = sp == std::string_view::npos ? std::string_view() : trim(line.substr(sp));
    FixedFileInfo& f = info.fixed;
    // Set inside the conditions below: the assignment runs only when its word matches, and the
    // address is never null, so it does not change the outcome of the test.
    std::uint32_t* field = nullptr;
    if (word == "FILEVERSION") {
      if (!parse_version(rest, f.dwFileVersionMS, f.dwFileVersionLS)) return fail("bad version");
    } else if (word == "PRODUCTVERSION") {
      if (!parse_version(rest, f.dwProductVersionMS, f.dwProductVersionLS)) return fail("bad version");
    } else if ((word == "FILEFLAGSMASK" && (field = &f.dwFileFlagsMask)) ||
               (word == "FILEFLAGS" && (field = &f.dwFileFlags)) ||
               (word == "FILEOS" && (field = &f.dwFileOS)) ||
               (word == "FILETYPE" && (field = &f.dwFileType)) ||
               (word == "FILESUBTYPE" && (field = &f.dwFileSubtype))) {
      if (!parse_number(rest, *field)) return fail("bad number");
    } else if (word == "BLOCK") {
      std::uint32_t dummy;
      // The added prefix makes parse_number read the name as hexadecimal. The number itself is
      // dropped; the name is kept as written.
      if (rest.size() != 8 || !parse_number(std::string("0x") + std::string(rest), dummy))
        return fail("a block is named by 8 hexadecimal digits");
      info.tables.push_back(StringTable{std::string(rest), {}});
    } else if (word == "VALUE") {
      if (info.tables.empty()) return fail("VALUE before BLOCK");
      const std::size_t ks = rest.find_first_of(" \t");
      if (ks == std::string_view::npos) return fail("VALUE needs a name and a quoted text");
      std::string value;
      if (!parse_quoted(trim(rest.substr(ks)), value)) return fail("bad quoted text");
      info.tables.back().strings.emplace_back(std::string(rest.substr(0, ks)), value);
    } else if (word == "TRANSLATION") {
      const std::size_t ks = rest.find_first_of(" \t");
      std::uint32_t lang, cp;
      // The order matters: lang and cp are compared only after both have been parsed, as they
      // start uninitialized.
      if (ks == std::string_view::npos || !parse_number(rest.substr(0, ks), lang) ||
          !parse_number(trim(rest.substr(ks)), cp) || lang > 0xFFFF || cp > 0xFFFF)
        return fail("TRANSLATION needs a language and a code page");
      info.translations.emplace_back(std::uint16_t(lang), std::uint16_t(cp));
    } else {
      return fail("unknown word '" + std::string(word) + "'");
    }
  }
  return info;
}

}  // namespace quba::version
