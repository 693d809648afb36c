// The stored-form text parser: turns the text of a stored form (resources/*.form) into
// the tree of formtree.h, which the form reader (streaming.h) makes live.
//
// Grammar (keywords and True/False in any letter case; whitespace and line breaks are
// free between tokens):
//   object   := ("object" | "inherited" | "inline") [Name ":"] ClassName
//               { property | object } "end"
//   property := Name { "." Name } "=" value
//   value    := integer                  decimal with optional sign, or $hex ("-$10" too)
//             | string { "+" string }    string: pieces of '...' ('' is a quote) and
//                                        #nn / #$hh character codes written side by side
//             | True | False
//             | identifier { "." Name }  enum names, handler names, component names
//             | "[" [ident { "," ident }] "]"   a set
//             | "(" { value } ")"        a list of values
// Character codes are stored as UTF-8. Anything else is an error naming its line.
#pragma once

#include <string>
#include <string_view>

#include "framework/formtree.h"
#include "framework/sysutils.h"

namespace quba {

// A malformed stored form: the message reads "Line N: reason"; Line() is N.
class EParserError : public Exception {
 public:
  EParserError(int line, const std::string& reason)
      : Exception("Line " + std::to_string(line) + ": " + reason), FLine(line) {}
  int Line() const { return FLine; }

 private:
  int FLine;
};

// Parses one stored form: exactly one root object, nothing but blanks after it.
// Raises EParserError on malformed input (never anything else, whatever the bytes).
TFormObject ParseFormText(std::string_view text);

}  // namespace quba
