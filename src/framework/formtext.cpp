/*
 * Parses the text of one stored form by recursive descent into a tree of plain data. A single
 * cursor and line counter run through the text: an object reads its heading, then loops over
 * properties and nested objects, calling itself for a child and the value parser for a property.
 * The readers of names, numbers and strings expect the cursor on their first character, so callers
 * skip blanks first. The first error throws with the line reached, and no partial tree is
 * returned.
 */
#include "framework/formtext.h"

#include <cstdint>
#include <limits>

#include "system/kernel/utf8.h"

namespace quba {

namespace {

// Deeper nesting than this is taken as damage (and would only grow the stack).
constexpr int kMaxDepth = 64;

bool is_ident_start(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool is_ident_char(char c) { return is_ident_start(c) || (c >= '0' && c <= '9'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Valid only after is_hex. ORing 0x20 folds the case: 'B' becomes 'b', and 'b' - 'a' + 10 is 11.
int hex_value(char c) { return is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }

// ORing 0x20 folds letter case but also merges other pairs, such as '[' and '{', so a character of
// a outside the identifier set counts as a mismatch.
bool iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if ((a[i] | 0x20) != (b[i] | 0x20) || !is_ident_char(a[i])) return false;
  return true;
}

class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  TFormObject Document() {
    Skip();
    TFormObject root = Object(0);
    Skip();
    if (pos_ < s_.size()) Fail("text after the final 'end'");
    return root;
  }

 private:
  [[noreturn]] void Fail(const std::string& reason) const { throw EParserError(line_, reason); }

  // The one place where line_ goes up; '\r' is a plain blank, so a CRLF break counts once. Strings
  // may not contain a line break, so no break passes uncounted.
  void Skip() {
    while (pos_ < s_.size()) {
      const char c = s_[pos_];
      if (c == '\n') {
        ++line_;
        ++pos_;
      } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
        ++pos_;
      } else {
        break;
      }
    }
  }

  bool AtEnd() const { return pos_ >= s_.size(); }
  char Peek() const { return AtEnd() ? '\0' : s_[pos_]; }

  std::string_view Ident(const char* what) {
    if (!is_ident_start(Peek())) Fail(std::string(what) + " expected");
    const std::size_t start = pos_;
    while (!AtEnd() && is_ident_char(s_[pos_])) ++pos_;
    return s_.substr(start, pos_ - start);
  }

  // Name { "." Name }
  std::string DottedIdent(const char* what) {
    std::string name(Ident(what));
    while (Peek() == '.') {
      ++pos_;
      name += '.';
      name += Ident("identifier after '.'");
    }
    return name;
  }

  void Expect(char c) {
    Skip();
    if (Peek() != c) Fail(std::string("'") + c + "' expected");
    ++pos_;
  }

  TFormObject Object(int depth) {
    // The root is at depth 0, so depth 64 is still accepted and 65 is refused.
    if (depth > kMaxDepth) Fail("objects nested too deeply");
    TFormObject obj;
    obj.line = line_;
    const std::string_view keyword = Ident("'object'");
    if (!iequal(keyword, "object") && !iequal(keyword, "inherited") && !iequal(keyword, "inline"))
      Fail("'object' expected");
    Skip();
    std::string first(Ident("class name"));
    Skip();
    // The first identifier is a name only if a colon follows; without one it was the class, and
    // the object stays unnamed.
    if (Peek() == ':') {
      ++pos_;
      Skip();
      obj.name = std::move(first);
      obj.className = Ident("class name");
    } else {
      obj.className = std::move(first);
    }
    while (true) {
      Skip();
      if (AtEnd()) Fail("'end' expected");
      // The word is read only to choose the branch; the cursor then returns to its start, because
      // Object and DottedIdent each read it again.
      const std::size_t mark = pos_;
      const int mark_line = line_;
      const std::string_view word = Ident("property name or 'end'");
      if (iequal(word, "end")) return obj;
      if (iequal(word, "object") || iequal(word, "inherited") || iequal(word, "inline")) {
        pos_ = mark;
        line_ = mark_line;
        obj.children.push_back(Object(depth + 1));
        continue;
      }
      pos_ = mark;
      TFormProperty prop;
      prop.line = line_;
      prop.name = DottedIdent("property name");
      Expect('=');
      Skip();
      // Lists continue the object's depth count: in an object at depth 60, values can nest from
      // depth 60 to 64.
      prop.value = Value(depth);
      obj.properties.push_back(std::move(prop));
    }
  }

  TFormValue Value(int depth) {
    if (depth > kMaxDepth) Fail("values nested too deeply");
    const char c = Peek();
    if (c == '\'' || c == '#') return TFormValue::MakeString(StringValue());
    if (c == '-' || c == '+' || c == '$' || is_digit(c)) return TFormValue::MakeInteger(Integer());
    if (c == '[') return SetValue();
    if (c == '(') {
      ++pos_;
      std::vector<TFormValue> items;
      while (true) {
        Skip();
        if (AtEnd()) Fail("')' expected");
        if (Peek() == ')') {
          ++pos_;
          return TFormValue::MakeList(std::move(items));
        }
        items.push_back(Value(depth + 1));
      }
    }
    if (is_ident_start(c)) {
      std::string name = DottedIdent("value");
      if (iequal(name, "True")) return TFormValue::MakeBoolean(true);
      if (iequal(name, "False")) return TFormValue::MakeBoolean(false);
      return TFormValue::MakeIdent(std::move(name));
    }
    if (c == '{') Fail("binary data is not supported");
    if (c == '<') Fail("collections are not supported");
    if (AtEnd()) Fail("value expected");
    Fail(std::string("invalid character '") + (static_cast<unsigned char>(c) < 0x20 ? '?' : c) + "' in value");
  }

  std::int64_t Integer() {
    bool negative = false;
    if (Peek() == '-' || Peek() == '+') {
      negative = Peek() == '-';
      ++pos_;
    }
    const bool hex = Peek() == '$';
    if (hex) ++pos_;
    const int base = hex ? 16 : 10;
    if (hex ? !is_hex(Peek()) : !is_digit(Peek())) Fail("number expected");
    std::uint64_t v = 0;
    // A negative magnitude may reach 2^63, one more than the largest positive value.
    const std::uint64_t limit = negative ? std::uint64_t(std::numeric_limits<std::int64_t>::max()) + 1
                                         : std::uint64_t(std::numeric_limits<std::int64_t>::max());
    while (hex ? is_hex(Peek()) : is_digit(Peek())) {
      const int d = hex ? hex_value(Peek()) : Peek() - '0';
      // Tests v * base + d against the limit without overflowing. For positive decimals, after
      // 922337203685477580 a final 7 passes, while 8 lowers the quotient to 922337203685477579 and
      // fails.
      if (v > (limit - std::uint64_t(d)) / std::uint64_t(base)) Fail("number out of range");
      v = v * std::uint64_t(base) + std::uint64_t(d);
      ++pos_;
    }
    if (Peek() == '.' || Peek() == 'e' || Peek() == 'E') Fail("floating-point values are not supported");
    if (is_ident_char(Peek())) Fail("invalid number");
    // The magnitude 2^63 does not fit in int64_t, so it cannot be converted and then negated like
    // the others.
    if (negative) return v == limit ? std::numeric_limits<std::int64_t>::min() : -std::int64_t(v);
    return std::int64_t(v);
  }

  // Pieces side by side form one string; "+" joins strings, also across lines.
  std::string StringValue() {
    std::string out;
    while (true) {
      StringPieces(out);
      // If no '+' follows, cursor and line go back to the end of the string, so the caller counts
      // the skipped line breaks once. In a list, ('a' 'b') thus gives two items and ('a' + 'b')
      // one.
      const std::size_t mark = pos_;
      const int mark_line = line_;
      Skip();
      if (Peek() != '+') {
        pos_ = mark;
        line_ = mark_line;
        return out;
      }
      ++pos_;
      Skip();
      if (Peek() != '\'' && Peek() != '#') Fail("string expected after '+'");
    }
  }

  void StringPieces(std::string& out) {
    bool any = false;
    while (true) {
      if (Peek() == '\'') {
        ++pos_;
        while (true) {
          if (AtEnd() || Peek() == '\n' || Peek() == '\r') Fail("unterminated string");
          if (Peek() == '\'') {
            if (pos_ + 1 < s_.size() && s_[pos_ + 1] == '\'') {
              out += '\'';
              pos_ += 2;
              continue;
            }
            ++pos_;
            break;
          }
          out += s_[pos_++];
        }
      } else if (Peek() == '#') {
        ++pos_;
        const bool hex = Peek() == '$';
        if (hex) ++pos_;
        if (hex ? !is_hex(Peek()) : !is_digit(Peek())) Fail("character code expected after '#'");
        std::uint32_t code = 0;
        while (hex ? is_hex(Peek()) : is_digit(Peek())) {
          // Checking after each digit keeps the sum within 32 bits: it is at most 0x10FFFF * 16 +
          // 15 before the test.
          code = code * (hex ? 16 : 10) + std::uint32_t(hex ? hex_value(Peek()) : Peek() - '0');
          if (code > 0x10FFFF) Fail("character code out of range");
          ++pos_;
        }
        if (code >= 0xD800 && code <= 0xDFFF) Fail("character code out of range");
        kernel::append_utf8(out, code);
      } else {
        if (!any) Fail("string expected");
        return;
      }
      any = true;
    }
  }

  TFormValue SetValue() {
    ++pos_;  // '['
    std::vector<std::string> members;
    Skip();
    // The empty set is taken here because the loop below wants a name after '[' and after each
    // comma, so [a,] is an error.
    if (Peek() == ']') {
      ++pos_;
      return TFormValue::MakeSet(std::move(members));
    }
    while (true) {
      Skip();
      members.emplace_back(Ident("set member"));
      Skip();
      if (Peek() == ']') {
        ++pos_;
        return TFormValue::MakeSet(std::move(members));
      }
      if (Peek() != ',') Fail("',' or ']' expected");
      ++pos_;
    }
  }

  // A view, not a copy: the text must live through the parse. The finished tree holds its own
  // strings.
  std::string_view s_;
  std::size_t pos_ = 0;
  int line_ = 1;
};

}  // namespace

TFormObject ParseFormText(std::string_view text) { return Parser(text).Document(); }

}  // namespace quba
