/*
 * Feeds form text to ParseFormText and checks either the tree it returns or the EParserError it
 * throws. The tree is made of TFormObject nodes holding properties and child objects in stored
 * order, and each property carries a TFormValue whose kind tells which field is meaningful. Value
 * tests go through value_of, which wraps one written value in a minimal form, while structure and
 * error tests pass whole forms. The last tests cover extreme nesting and the forms kept in the
 * resources folder.
 */
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "framework/formtext.h"

using namespace quba;
using Kind = TFormValue::Kind;

namespace {

// The value of the one property of a one-property form.
TFormValue value_of(const std::string& written) {
  const TFormObject root = ParseFormText("object F: TForm\n  P = " + written + "\nend\n");
  EXPECT_EQ(root.properties.size(), 1u) << written;
  // EXPECT does not stop the function, and the ASSERT macros cannot be used in one that returns a
  // value. The test for an empty list therefore keeps the index valid after a failed parse result.
  return root.properties.empty() ? TFormValue() : root.properties[0].value;
}

}  // namespace

TEST(FormText, TreeKeepsStoredOrderNamesAndLines) {
  const TFormObject root = ParseFormText(
      "object frmConfig: TfrmConfig\n"
      "  Left = 192\n"
      "  Font.Height = -12\n"
      "  OnCreate = FormCreate\n"
      "  object Label1: TLabel\n"
      "    Caption = 'Select Music File'\n"
      "  end\n"
      "  OBJECT tb1: TTrackBar\n"
      "    object Inner: TPanel end\n"
      "  END\n"
      "  inherited TDialogPart\n"
      "  end\n"
      "end\n");
  EXPECT_EQ(root.name, "frmConfig");
  EXPECT_EQ(root.className, "TfrmConfig");
  // ASSERT, because the indexing below would run past the end if a property were missing.
  ASSERT_EQ(root.properties.size(), 3u);
  EXPECT_EQ(root.properties[0].name, "Left");
  EXPECT_EQ(root.properties[1].name, "Font.Height");
  EXPECT_EQ(root.properties[1].value.integer, -12);
  EXPECT_EQ(root.properties[2].line, 4);
  EXPECT_EQ(root.properties[2].value.kind, Kind::Ident);
  EXPECT_EQ(root.properties[2].value.text, "FormCreate");
  ASSERT_EQ(root.children.size(), 3u);
  EXPECT_EQ(root.children[0].name, "Label1");
  EXPECT_EQ(root.children[0].line, 5);
  EXPECT_EQ(root.children[0].properties[0].value.text, "Select Music File");
  EXPECT_EQ(root.children[1].children.at(0).className, "TPanel");
  EXPECT_EQ(root.children[2].name, "");  // a root-less object without a name
  EXPECT_EQ(root.children[2].className, "TDialogPart");
}

TEST(FormText, Values) {
  // The integer column doubles as the truth value for Boolean rows, and text serves both String
  // and Ident rows. $ marks hexadecimal, so -$10 is -16, and $FFFFFFFF stays positive because
  // integers have 64 bits. Quoted parts and # codes join when they touch: #$41#66 is 65 and 66,
  // giving "AB". Code 169 becomes the two UTF-8 bytes C2 A9.
  struct Case {
    const char* written;
    Kind kind;
    std::int64_t integer;
    const char* text;
  } cases[] = {
      {"0", Kind::Integer, 0, ""},
      {"-1000", Kind::Integer, -1000, ""},
      {"+7", Kind::Integer, 7, ""},
      {"$0402", Kind::Integer, 0x402, ""},
      {"$FFFFFFFF", Kind::Integer, 0xFFFFFFFFll, ""},
      {"-$10", Kind::Integer, -16, ""},
      {"9223372036854775807", Kind::Integer, INT64_MAX, ""},
      {"-9223372036854775808", Kind::Integer, INT64_MIN, ""},
      {"'plain'", Kind::String, 0, "plain"},
      {"''", Kind::String, 0, ""},
      {"'it''s'", Kind::String, 0, "it's"},
      {"'a'#13#10'b'", Kind::String, 0, "a\r\nb"},
      {"#$41#66", Kind::String, 0, "AB"},
      {"#169' Brimwold'", Kind::String, 0, "\xC2\xA9 Brimwold"},
      {"'first ' +\n    'second'", Kind::String, 0, "first second"},
      {"bsNone", Kind::Ident, 0, "bsNone"},
      {"Form1.tb1", Kind::Ident, 0, "Form1.tb1"},
      {"True", Kind::Boolean, 1, ""},
      {"FALSE", Kind::Boolean, 0, ""},
  };
  for (const Case& c : cases) {
    const TFormValue v = value_of(c.written);
    EXPECT_EQ(v.kind, c.kind) << c.written;
    // Only the field that belongs to the kind is compared; the others hold placeholders in the
    // table.
    if (c.kind == Kind::Integer) {
      EXPECT_EQ(v.integer, c.integer) << c.written;
    } else if (c.kind == Kind::Boolean) {
      EXPECT_EQ(v.boolean, c.integer != 0) << c.written;
    } else {
      EXPECT_EQ(v.text, c.text) << c.written;
    }
  }
}

TEST(FormText, SetsAndLists) {
  // Spaces on either side of a comma are not part of a member's name, and the written order is
  // kept.
  TFormValue set = value_of("[biSystemMenu, biMinimize ,biMaximize]");
  ASSERT_EQ(set.kind, Kind::Set);
  EXPECT_EQ(set.members, (std::vector<std::string>{"biSystemMenu", "biMinimize", "biMaximize"}));
  EXPECT_TRUE(value_of("[ ]").members.empty());

  // List items are separated by white space alone, so the + is what makes 'b' and 'c' one item:
  // four items here, not five. The last item is itself a list.
  TFormValue list = value_of("(\n 'a'\n 'b' + 'c'\n 12\n (x y)\n)");
  ASSERT_EQ(list.kind, Kind::List);
  ASSERT_EQ(list.items.size(), 4u);
  EXPECT_EQ(list.items[1].text, "bc");
  EXPECT_EQ(list.items[2].integer, 12);
  EXPECT_EQ(list.items[3].items.at(1).text, "y");
  EXPECT_TRUE(value_of("()").items.empty());
}

TEST(FormText, ErrorsNameTheirLine) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"", "Line 1: 'object' expected"},
      {"form F: TForm\nend\n", "Line 1: 'object' expected"},
      {"object F: TForm\n  Left = 1\n", "Line 3: 'end' expected"},
      {"object F: TForm\n  Left 1\nend\n", "Line 2: '=' expected"},
      {"object F: TForm\n  Left =\nend\n", "Line 4: 'end' expected"},  // 'end' is read as the value
      {"object F: TForm\n  Caption = 'open\nend\n", "Line 2: unterminated string"},
      {"object F: TForm\n  Caption = 'a' +\n  3\nend\n", "Line 3: string expected after '+'"},
      {"object F: TForm\n  Left = 99999999999999999999\nend\n", "Line 2: number out of range"},
      {"object F: TForm\n  Left = 12abc\nend\n", "Line 2: invalid number"},
      {"object F: TForm\n  Left = 1.5\nend\n", "Line 2: floating-point values are not supported"},
      {"object F: TForm\n  Left = $\nend\n", "Line 2: number expected"},
      {"object F: TForm\n  S = [a b]\nend\n", "Line 2: ',' or ']' expected"},
      {"object F: TForm\n  S = [a,\nend\n", "Line 4: ',' or ']' expected"},
      {"object F: TForm\n  L = ('a'\n", "Line 3: ')' expected"},
      {"object F: TForm\n  C = #\nend\n", "Line 2: character code expected after '#'"},
      {"object F: TForm\n  C = #1114112\nend\n", "Line 2: character code out of range"},
      {"object F: TForm\n  D = {00FF}\nend\n", "Line 2: binary data is not supported"},
      {"object F: TForm\n  V = ;\nend\n", "Line 2: invalid character ';' in value"},
      {"object F: TForm\nend\nend\n", "Line 3: text after the final 'end'"},
      {"object F: 12\nend\n", "Line 1: class name expected"},
      {"object F: TForm\n  Font. = 1\nend\n", "Line 2: identifier after '.' expected"},
  };
  for (const Case& c : cases) {
    try {
      ParseFormText(c.text);
      // Does not end the test, so the remaining cases still run. An exception of another type is
      // not caught here and fails the test.
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const EParserError& e) {
      EXPECT_EQ(e.Message(), c.message) << c.text;
    }
  }
}

TEST(FormText, DeepNestingIsAnErrorNotACrash) {
  // Objects and lists nest separately, so both are tried at 100000 levels. Running out of stack
  // would kill the test program instead of throwing, so the parser has to give up with an error
  // before that.
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "object A: T\n";
  EXPECT_THROW(ParseFormText(deep), EParserError);
  std::string lists = "object F: T\n P = ";
  lists += std::string(100000, '(');
  EXPECT_THROW(ParseFormText(lists), EParserError);
}

// The program's own stored forms parse.
TEST(FormText, StoredFormsOfTheProgram) {
  for (const char* name : {"scrn.form", "frmconfig.form"}) {
    std::ifstream in(std::string(QUBA_SOURCE_DIR) + "/resources/" + name);
    // Stops on a file that cannot be opened, which would otherwise read as empty text and be
    // reported as a parse error.
    ASSERT_TRUE(in) << name;
    // The extra parentheses around the first argument are needed: without them the line would
    // declare a function named text.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NO_THROW(ParseFormText(text)) << name;
  }
}
