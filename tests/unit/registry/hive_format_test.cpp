// The hive's text form: what is written, what is accepted, and that every value comes
// back with its type and exact bytes.
#include <gtest/gtest.h>

#include "system/registry/hive.h"

namespace quba::registry {
namespace {

// Copies exactly the characters given and adds no terminator. A literal with a zero byte inside
// has to come as a string_view with its length, since the plain conversion from const char* stops
// at the first zero.
std::vector<std::uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

// ADD_FAILURE marks the test failed but does not stop it, and the ASSERT macros cannot be used in
// a function that returns a value. After a parse error the caller therefore goes on with an empty
// hive, and its later checks may fail as well.
Hive ParseOk(std::string_view text) {
  auto parsed = ParseHive(text);
  if (auto* e = std::get_if<HiveError>(&parsed)) {
    ADD_FAILURE() << "unexpected parse error: " << e->Message();
    return Hive{};
  }
  return std::get<Hive>(std::move(parsed));
}

// AddValue answers false for a name the key already holds, so a name listed twice by mistake, even
// in other letter case, fails here instead of quietly shrinking the test data.
void AddValues(HiveKey& key, const std::vector<HiveValue>& values) {
  for (const HiveValue& v : values) EXPECT_TRUE(key.AddValue(v)) << v.name;
}

// A hive with every kind of value and awkward names.
Hive EveryKind() {
  Hive h;
  std::vector<std::uint8_t> long_binary(1000);
  // The cast keeps the low eight bits: i = 37 gives 259, stored as 3. As 7 is odd, any 256
  // consecutive entries hold each byte value once, so the 1000 bytes cover them all.
  for (std::size_t i = 0; i < long_binary.size(); ++i) long_binary[i] = static_cast<std::uint8_t>(i * 7);
  HiveKey& k = h.Create({"Software", "Brimwold", "Quba4"});
  // Near twins sit side by side on purpose. "Terminated" carries its zero byte as data while
  // "Plain" has none, the dwords of 2 and 8 bytes must not be cut or padded to 4, and the value
  // named "@" must stay apart from the default value, whose name is empty.
  AddValues(k, {
      {"Plain", kRegSz, Bytes("C:\\Quba \"4\" ; [x] = @")},
      {"", kRegSz, Bytes("the default value")},
      {"Terminated", kRegSz, Bytes(std::string_view("abc\0", 4))},
      {"Embedded", kRegSz, Bytes(std::string_view("a\0b", 3))},
      {"Empty", kRegSz, {}},
      {"Utf8", kRegSz, Bytes("J\xc3\xb6rg/M\xc3\xbcsik.mid")},
      {"NotUtf8", kRegSz, Bytes("J\xf6rg")},
      {"Control", kRegSz, Bytes("line1\nline2\ttab\r")},
      {"Expand", kRegExpandSz, Bytes(std::string_view("%HOME%/x\0", 9))},
      {"Dword", kRegDword, {0x9e, 0, 0, 0}},
      {"ShortDword", kRegDword, {1, 2}},
      {"LongDword", kRegDword, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"LongBinary", kRegBinary, long_binary},
      {"EmptyBinary", kRegBinary, {}},
      {"BigEndian", 5, {0, 0, 0, 1}},
      {"Multi", 7, Bytes(std::string_view("a\0b\0\0", 5))},
      {"Odd type", 0xdeadbeef, {0xff}},
      {"None", kRegNone, {}},
      {"quote\"and\\back\\", kRegSz, Bytes("x")},
      {"[bracket]=@;", kRegDword, {0, 0, 0, 0x80}},
      {"@", kRegSz, Bytes("a value named @, not the default")},
      {" spaces ", kRegSz, Bytes(" ")},
  });
  // The bracket, equals sign, semicolon and quotes in this key name all have a meaning elsewhere
  // in the format, so a header line must not end at the first closing bracket.
  AddValues(h.Create({"Odd]Key name;=\"x\""}), {{"v", kRegSz, Bytes("1")}});
  // A key without values has only its header line to show that it exists, and has to come back
  // too.
  h.Create({"Control Panel", "Desktop"});
  // The root can hold values itself, not just subkeys.
  AddValues(h.Root(), {{"AtRoot", kRegBinary, {1}}});
  return h;
}

TEST(HiveFormat, EveryValueRoundTripsWithItsTypeAndBytes) {
  const Hive original = EveryKind();
  const std::string text = SerializeHive(original);
  const Hive back = ParseOk(text);
  EXPECT_EQ(back, original) << text;
  // Comparing the hives alone would miss a difference in spelling or layout that parses to the
  // same thing; comparing the texts catches it.
  EXPECT_EQ(SerializeHive(back), text);  // the written form is stable
  for (char c : text) {
    // Apart from line breaks the file is printable text.
    if (c != '\n') {
      // The "Control" and "Embedded" values hold raw control bytes, so this fails if one is
      // written unescaped. Bytes from 0x80 up pass, which leaves room for UTF-8 names and strings.
      EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7f) << text;
    }
  }
}

TEST(HiveFormat, WrittenTextIsRegedit4) {
  Hive h;
  // Create also makes the missing parents, which is why Software and Brimwold get header lines of
  // their own in the expected text.
  HiveKey& k = h.Create({"Software", "Brimwold", "Quba4"});
  // Thirty bytes are enough to force a continuation line: 23 of them (00 to 16) follow the name,
  // then a backslash, and the other 7 (17 to 1d) come on the indented next line.
  std::vector<std::uint8_t> thirty(30);
  for (int i = 0; i < 30; ++i) thirty[i] = static_cast<std::uint8_t>(i);
  // The values are written in the order they were added, with the default value in its place among
  // them. The zero byte in "Terminated" makes that string go out as hex(1), and type 0xb becomes
  // hex(b). The dword bytes 9e 00 00 00 are little-endian, hence 0000009e.
  AddValues(k, {
      {"Sound File", kRegSz, Bytes("C:\\Music\\\"Song\".mid")},
      {"Volume", kRegDword, {0x9e, 0, 0, 0}},
      {"Terminated", kRegSz, Bytes(std::string_view("ab\0", 3))},
      {"", kRegExpandSz, Bytes("%A%")},
      {"B", kRegBinary, thirty},
      {"Q", 0xb, {1, 0, 0, 0, 0, 0, 0, 0}},
  });
  EXPECT_EQ(SerializeHive(h),
            "REGEDIT4\n"
            "\n"
            "[HKEY_CURRENT_USER\\Software]\n"
            "\n"
            "[HKEY_CURRENT_USER\\Software\\Brimwold]\n"
            "\n"
            "[HKEY_CURRENT_USER\\Software\\Brimwold\\Quba4]\n"
            "\"Sound File\"=\"C:\\\\Music\\\\\\\"Song\\\".mid\"\n"
            "\"Volume\"=dword:0000009e\n"
            "\"Terminated\"=hex(1):61,62,00\n"
            "@=hex(2):25,41,25\n"
            "\"B\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,\\\n"
            "  17,18,19,1a,1b,1c,1d\n"
            "\"Q\"=hex(b):01,00,00,00,00,00,00,00\n"
            "\n");
  // An empty root gets no header line.
  EXPECT_EQ(SerializeHive(Hive{}), "REGEDIT4\n\n");
}

TEST(HiveFormat, AcceptsWhatEditorsAndOtherToolsWrite) {
  // CRLF line ends, comments, blank lines, indentation, upper-case hex, one-digit
  // bytes, continuation lines, "" for the default value, a key given twice, a
  // hex(1) string with its terminator, names in other letter case.
  const Hive h = ParseOk(
      "REGEDIT4\r\n"
      "; written by hand\r\n"
      "\r\n"
      "[hkey_current_user\\Software\\Brimwold\\Quba4]\r\n"
      "  \"Volume\" = DWORD:9E  \r\n"
      "\"Sound File\"=hex(1):2f,74,2e,6d,69,64,00\r\n"
      "\"Blob\"=hex:1,2,\\\r\n"
      "  a,  FF \\\r\n"
      "   ,10\r\n"
      "\"\"=\"def\"\r\n"
      "[HKEY_CURRENT_USER\\SOFTWARE\\brimwold\\quba4]\r\n"
      "\"Muted\"=dword:1\r\n"
      "\"Empty\"=hex:\r\n"
      "\"Multi\"=hex(7):61,00,00");
  // Both header lines name this one key in different letter case, so the values of the two
  // sections must end up together here.
  const HiveKey* k = h.Find({"software", "BRIMWOLD", "Quba4"});
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->name, "Quba4");  // the first spelling is kept
  // A second subkey would mean that "SOFTWARE" had been taken for a new key beside "Software".
  EXPECT_EQ(h.Root().subkeys().size(), 1u);
  // The order is that of the file, across both sections. "Blob" is spread over three lines, one of
  // which starts with the comma: 1,2 then a,FF then 10. DWORD:9E is filled up to four bytes, low
  // byte first.
  const std::vector<HiveValue> expected = {
      {"Volume", kRegDword, {0x9e, 0, 0, 0}},
      {"Sound File", kRegSz, Bytes(std::string_view("/t.mid\0", 7))},
      {"Blob", kRegBinary, {1, 2, 0xa, 0xff, 0x10}},
      {"", kRegSz, Bytes("def")},
      {"Muted", kRegDword, {1, 0, 0, 0}},
      {"Empty", kRegBinary, {}},
      {"Multi", 7, {0x61, 0, 0}},
  };
  EXPECT_EQ(k->values(), expected);
  ASSERT_NE(k->FindValue("sound file"), nullptr);
  EXPECT_EQ(ParseOk("").Root().subkeys().size(), 0u);           // no file content: empty hive
  EXPECT_EQ(ParseOk("\xEF\xBB\xBFREGEDIT4\n"), Hive{});      // a byte-order mark is allowed
}

// An ASCII or UTF-8 text as UTF-16LE bytes (code points below U+10000 and pairs), with
// the byte-order mark when asked.
std::string Utf16(std::u16string_view text, bool bom) {
  // Each unit goes out low byte first, so U+00F6 becomes f6 00. A character above U+FFFF is
  // already two units in the u16string and needs no special care: U+1F3B5 is D83C DFB5, written 3c
  // d8 b5 df.
  std::string out = bom ? "\xFF\xFE" : "";
  for (char16_t u : text) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  }
  return out;
}

// Lines as registry editors write them, each read to the exact bytes of its value.
TEST(HiveFormat, ReadsWhatRegistryEditorsWrite) {
  // The header line decides how hex(1), hex(2) and hex(7) data is read. Under version 5.00 it is
  // UTF-16LE, so 41,00,42,00,00,00 becomes the three bytes "AB" and zero. The hive holds UTF-8
  // whichever form the file had.
  const std::string key5 = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Quba4]\r\n";
  // Under REGEDIT4 string data is single bytes, as Windows-1252 or UTF-8. In the cases below e9
  // alone becomes c3 a9, while c3,a9 is valid UTF-8 and stays as it is. Plain hex data is binary
  // and is not converted under either header.
  const std::string key4 = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Quba4]\r\n";
  // Each file holds one key with one value, and the value given here is what the hive must contain
  // after any conversion to UTF-8.
  struct Case {
    const char* what;
    std::string file;
    HiveValue value;
  } cases[] = {
      {"\\r\\n escapes", key4 + "\"Newline\"=\"line1\\r\\nline2\"\r\n", {"Newline", kRegSz, Bytes("line1\r\nline2")}},
      {"\\0 escape", key4 + "\"Zero\"=\"a\\0b\\0\"\r\n", {"Zero", kRegSz, Bytes(std::string_view("a\0b\0", 4))}},
      {"raw tab", key4 + "\"Tab\"=\"a\tb\"\r\n", {"Tab", kRegSz, Bytes("a\tb")}},
      {"escapes together", key4 + "\"Mix\"=\"\\\"q\\\"\\\\\\n\"\r\n", {"Mix", kRegSz, Bytes("\"q\"\\\n")}},
      {"5.00 in UTF-8 without a mark", key5 + "\"Sound File\"=\"/m/J\xc3\xb6rg.mid\"\r\n",
       {"Sound File", kRegSz, Bytes("/m/J\xc3\xb6rg.mid")}},
      {"5.00 in UTF-8 with a mark", "\xEF\xBB\xBF" + key5 + "\"Volume\"=dword:0000009e\r\n",
       {"Volume", kRegDword, {0x9e, 0, 0, 0}}},
      {"5.00 in UTF-16LE", Utf16(u"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Quba4]\r\n"
                                 u"\"Sound File\"=\"/m/J\u00f6rg \U0001F3B5.mid\"\r\n\r\n", true),
       {"Sound File", kRegSz, Bytes("/m/J\xc3\xb6rg \xf0\x9f\x8e\xb5.mid")}},
      {"5.00 hex(2) in UTF-16", key5 + "\"Path\"=hex(2):25,00,48,00,4f,00,4d,00,45,00,25,00,2f,00,e9,00,00,00\r\n",
       {"Path", kRegExpandSz, Bytes(std::string_view("%HOME%/\xc3\xa9\0", 10))}},
      {"5.00 hex(7) in UTF-16", key5 + "\"List\"=hex(7):61,00,00,00,62,00,63,00,00,00,00,00\r\n",
       {"List", 7, Bytes(std::string_view("a\0bc\0\0", 6))}},
      {"5.00 hex(1) continued", key5 + "\"Long\"=hex(1):41,00,\\\r\n  42,00,00,00\r\n",
       {"Long", kRegSz, Bytes(std::string_view("AB\0", 3))}},
      {"5.00 binary stays bytes", key5 + "\"Blob\"=hex:41,00,42\r\n", {"Blob", kRegBinary, {0x41, 0, 0x42}}},
      {"REGEDIT4 in Windows-1252", key4 + "\"Sound File\"=\"C:\\\\M\xfasica\\\\\x80 J\xf6rg.mid\"\r\n",
       {"Sound File", kRegSz, Bytes("C:\\M\xc3\xbasica\\\xe2\x82\xac J\xc3\xb6rg.mid")}},
      {"REGEDIT4 in UTF-8", key4 + "\"Sound File\"=\"J\xc3\xb6rg\"\r\n", {"Sound File", kRegSz, Bytes("J\xc3\xb6rg")}},
      {"REGEDIT4 hex(1) with its zero", key4 + "\"T\"=hex(1):61,62,00\r\n", {"T", kRegSz, Bytes(std::string_view("ab\0", 3))}},
      {"REGEDIT4 hex(2) without a zero", key4 + "\"E\"=hex(2):61,62\r\n", {"E", kRegExpandSz, Bytes("ab")}},
      // A Windows editor's ANSI file: its string data in hex form is Windows-1252 too,
      // whether the text around it shows the code page or is all ASCII.
      {"Windows-1252 name, hex(2)", key4 + "\"Chemin d'acc\xe8s\"=hex(2):25,48,4f,4d,45,25,5c,80,e9,00\r\n",
       {"Chemin d'acc\xc3\xa8s", kRegExpandSz, Bytes(std::string_view("%HOME%\\\xe2\x82\xac\xc3\xa9\0", 13))}},
      {"ASCII text, hex(2) in Windows-1252", key4 + "\"Path\"=hex(2):43,3a,5c,e9,74,e9,00\r\n",
       {"Path", kRegExpandSz, Bytes(std::string_view("C:\\\xc3\xa9t\xc3\xa9\0", 9))}},
      {"ASCII text, hex(7) in Windows-1252", key4 + "\"List\"=hex(7):e9,00,\\\r\n  80,00,00\r\n",
       {"List", kRegMultiSz, Bytes(std::string_view("\xc3\xa9\0\xe2\x82\xac\0\0", 8))}},
      {"ASCII text, hex(1) in Windows-1252", key4 + "\"T\"=hex(1):4a,f6,72,67,00\r\n",
       {"T", kRegSz, Bytes(std::string_view("J\xc3\xb6rg\0", 6))}},
      {"Windows-1252 name, binary stays bytes", key4 + "\"Gr\xf6\xdf" "e\"=hex:e9,80\r\n",
       {"Gr\xc3\xb6\xc3\x9f" "e", kRegBinary, {0xe9, 0x80}}},
      {"UTF-8 text, hex(2) in UTF-8", key4 + "\"P\"=hex(2):c3,a9,00\r\n",
       {"P", kRegExpandSz, Bytes(std::string_view("\xc3\xa9\0", 3))}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Hive h = ParseOk(c.file);
    const HiveKey* k = h.Find({"Software", "Quba4"});
    ASSERT_NE(k, nullptr);
    // Guards the index below. A failed ASSERT leaves the whole test, so the cases after it do not
    // run.
    ASSERT_EQ(k->values().size(), 1u);
    EXPECT_EQ(k->values()[0], c.value);
    // What is written again is REGEDIT4 in UTF-8 and reads back the same.
    const std::string again = SerializeHive(h);
    EXPECT_TRUE(again.starts_with("REGEDIT4\n")) << again;
    // This also shows that text is converted just once: the c3 a9 made from a Windows-1252 e9 must
    // not be taken for two Windows-1252 characters on the second reading.
    EXPECT_EQ(ParseOk(again), h) << again;
  }
}

// Lookups and duplicate checks go through the index, also after removals.
TEST(HiveFormat, IndexFollowsAddsAndRemovals) {
  HiveKey k("K");
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(k.AddValue({"v" + std::to_string(i), kRegDword, {static_cast<std::uint8_t>(i)}}));
  // The name differs from v3 in case only, so it is refused, whatever its type and data.
  EXPECT_FALSE(k.AddValue({"V3", kRegSz, {}}));
  EXPECT_TRUE(k.RemoveValue("V1"));
  EXPECT_FALSE(k.RemoveValue("v1"));
  // v4 was the last of five, so removing v1 must have changed its position. SetValue has to find
  // it at the new one and replace type and data there, not append a second entry.
  k.SetValue({"V4", kRegSz, Bytes("x")});
  ASSERT_NE(k.FindValue("v4"), nullptr);
  EXPECT_EQ(*k.FindValue("v4"), (HiveValue{"v4", kRegSz, Bytes("x")}));  // first spelling kept
  EXPECT_EQ(k.FindValue("V2")->data, std::vector<std::uint8_t>{2});
  EXPECT_EQ(k.values().size(), 4u);
  k.AddSubkey("A");
  k.AddSubkey("B");
  EXPECT_TRUE(k.RemoveSubkey("a"));
  // Starts as true so that the check below proves the call wrote false to it.
  bool added = true;
  EXPECT_EQ(&k.AddSubkey("b", &added), k.FindSubkey("B"));
  EXPECT_FALSE(added);

  // Many names, removed out of order: every one left is found at its place, every one
  // removed is gone and can be added again.
  HiveKey big("Big");
  std::vector<HiveValue> batch;
  for (int i = 0; i < 3000; ++i) batch.push_back({"n" + std::to_string(i), kRegDword, {}});
  // npos means the whole batch was taken; otherwise the result is the position of the first name
  // refused.
  ASSERT_EQ(big.AddValues(batch), std::string::npos);
  // Takes out 2999, 2996 and so on down to 2, the thousand numbers with i % 3 == 2, from the back
  // to the front.
  for (int i = 2999; i >= 0; i -= 3) ASSERT_TRUE(big.RemoveValue("N" + std::to_string(i)));
  // Goes forward through 1, 8, 15 and so on. Some of these went in the loop above, and removing
  // them again must answer false: 8 % 3 is 2, so n8 is already gone, while n1 is still there.
  for (int i = 1; i < 3000; i += 7)
    ASSERT_EQ(big.RemoveValue("n" + std::to_string(i)), i % 3 != 2) << i;
  for (int i = 0; i < 3000; ++i) {
    const std::string name = "n" + std::to_string(i);
    const HiveValue* v = big.FindValue(name);
    const bool removed = i % 3 == 2 || i % 7 == 1;
    ASSERT_EQ(v == nullptr, removed) << name;
    if (v) {
      EXPECT_EQ(v->name, name);
    }
  }
  // Comparing addresses, not contents, shows that the index leads to each value's present position
  // in the list.
  for (std::size_t i = 0; i < big.values().size(); ++i)
    ASSERT_EQ(big.FindValue(big.values()[i].name), &big.values()[i]);
  // n2999 was removed above, so its name is free again; n0 fell in neither loop and still blocks
  // its own.
  EXPECT_TRUE(big.AddValue({"N2999", kRegSz, {}}));
  EXPECT_FALSE(big.AddValue({"n0", kRegSz, {}}));

  // A batch stops at its first name held already, and keeps it and the rest.
  batch = {{"fresh", kRegSz, {}}, {"FRESH", kRegSz, {}}, {"later", kRegSz, {}}};
  const std::size_t before = big.values().size();
  // "FRESH" at position 1 collides with "fresh", which this same call has just added, so names
  // count as held from the moment they go in.
  EXPECT_EQ(big.AddValues(batch), 1u);
  EXPECT_EQ(big.values().size(), before + 1);
  // AddValues changes the caller's vector: the value it took is gone from the front, and the
  // refused one now comes first.
  ASSERT_EQ(batch.size(), 2u);
  EXPECT_EQ(batch[0].name, "FRESH");
  EXPECT_EQ(big.FindValue("later"), nullptr);
}

// An empty path is the key itself and gives no names. One backslash at the end is ignored, but one
// at the start, or two in a row, makes the path invalid.
TEST(HiveFormat, KeyPathsSplitAsTheRegistryDoes) {
  struct Case {
    const char* path;
    bool ok;
    KeyPath names;
  } cases[] = {
      {"", true, {}},
      {"Software", true, {"Software"}},
      {"Software\\Brimwold\\Quba4", true, {"Software", "Brimwold", "Quba4"}},
      {"Software\\", true, {"Software"}},
      {"\\Software", false, {}},
      {"a\\\\b", false, {}},
      {"\\", false, {}},
  };
  for (const Case& c : cases) {
    KeyPath out;
    EXPECT_EQ(SplitKeyPath(c.path, out), c.ok) << c.path;
    // After a refusal the content of out is left unchecked, so callers should not count on it.
    if (c.ok) {
      EXPECT_EQ(out, c.names) << c.path;
    }
  }
  EXPECT_TRUE(NamesEqual("Play Audio CD", "PLAY audio cd"));
  EXPECT_FALSE(NamesEqual("Volume", "Volume "));
  EXPECT_FALSE(NamesEqual("\xc3\xb6", "\xc3\x96"));  // only ASCII letters fold
}

}  // namespace
}  // namespace quba::registry
