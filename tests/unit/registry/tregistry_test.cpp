// TRegistry over real hive files: which reads succeed, which raise, and the exact texts.
#include <gtest/gtest.h>

#include "framework/registry/registry.h"
#include "support/temp_hive.h"

namespace quba {
namespace {

// The text of the ERegistryException that `call` raises, "" when it raises none.
template <typename F>
std::string ErrorOf(F call) {
  // Any other exception type passes through and fails the test in GoogleTest, so it cannot be
  // mistaken for a registry error.
  try {
    call();
  } catch (const ERegistryException& e) {
    return e.Message();
  }
  return "";
}

// GoogleTest builds a new fixture for each test, so every test gets its own TempHive, made before
// the body runs and destroyed after it.
class TRegistryTest : public ::testing::Test {
 protected:
  testing::TempHive hive;
};

// Every value below lives in [HKEY_CURRENT_USER\K].
constexpr const char* kValues =
    "REGEDIT4\n\n[HKEY_CURRENT_USER\\K]\n"
    "\"Dword\"=dword:0000012c\n"
    "\"Negative\"=dword:ffffffff\n"
    "\"Short dword\"=hex(4):01,02\n"
    "\"Long dword\"=hex(4):01,02,03,04,05\n"
    "\"Big endian\"=hex(5):00,00,00,01\n"
    "\"Short string\"=\"ab\"\n"
    "\"Long string\"=\"abcdefgh\"\n"
    "\"Terminated\"=hex(1):61,62,00\n"
    "\"Embedded\"=hex(1):61,62,00,63,64\n"
    "\"Empty string\"=\"\"\n"
    "\"Expand\"=hex(2):25,48,4f,4d,45,25,00\n"
    "\"Binary4\"=hex:01,00,00,00\n"
    "\"Empty binary\"=hex:\n";

TEST_F(TRegistryTest, ReadsAndTheirErrorTexts) {
  hive.Write(kValues);
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("K", false));

  // Size is judged before type. Data longer than four bytes fails with "Failed to get data"
  // whatever its type, as the eight-byte string shows, while the two-byte string fits and fails on
  // its type. A dword shorter than four bytes is filled up with zeros, so 01,02 reads as 0x0201.
  struct IntCase {
    const char* name;
    std::int32_t value;
    const char* error;  // nullptr: reads fine
  } ints[] = {
      {"Dword", 300, nullptr},
      {"Negative", -1, nullptr},
      {"Short dword", 0x0201, nullptr},
      {"Missing", 0, "Failed to get data for 'Missing'"},
      {"Long dword", 0, "Failed to get data for 'Long dword'"},
      {"Long string", 0, "Failed to get data for 'Long string'"},
      {"Short string", 0, "Invalid data type for 'Short string'"},
      {"Big endian", 0, "Invalid data type for 'Big endian'"},
      {"Binary4", 0, "Invalid data type for 'Binary4'"},
  };
  for (const IntCase& c : ints) {
    std::int32_t value = 0;
    EXPECT_EQ(ErrorOf([&] { value = reg.ReadInteger(c.name); }), c.error ? c.error : "") << c.name;
    if (!c.error) {
      EXPECT_EQ(value, c.value) << c.name;
    }
  }
  // Any non-zero number is true; the stored value is 300.
  EXPECT_TRUE(reg.ReadBool("Dword"));
  EXPECT_EQ(ErrorOf([&] { reg.ReadBool("Short string"); }), "Invalid data type for 'Short string'");

  // A string ends at its first zero, so 61,62,00,63,64 reads as "ab". A missing value reads as
  // empty without an error, unlike in ReadInteger, and %HOME% comes back unexpanded.
  struct StringCase {
    const char* name;
    const char* value;
    const char* error;
  } strings[] = {
      {"Short string", "ab", nullptr},
      {"Terminated", "ab", nullptr},
      {"Embedded", "ab", nullptr},
      {"Empty string", "", nullptr},
      {"Missing", "", nullptr},
      {"Expand", "%HOME%", nullptr},
      {"Empty binary", "", nullptr},  // no data: empty whatever the type
      {"Dword", nullptr, "Invalid data type for 'Dword'"},
      {"Binary4", nullptr, "Invalid data type for 'Binary4'"},
  };
  for (const StringCase& c : strings) {
    std::string value;
    EXPECT_EQ(ErrorOf([&] { value = reg.ReadString(c.name); }), c.error ? c.error : "") << c.name;
    // The error rows have a null value pointer, which must not be compared with a std::string.
    if (!c.error) {
      EXPECT_EQ(value, c.value) << c.name;
    }
  }
  EXPECT_TRUE(reg.ValueExists("dword"));
  EXPECT_TRUE(reg.ValueExists("Empty binary"));
  EXPECT_FALSE(reg.ValueExists("Missing"));
}

TEST_F(TRegistryTest, WritesStoreExactlyTheBytesTheReadersExpect) {
  {
    // This object is destroyed before the file is compared, and a second one does the reading
    // below, so the results cannot come from state kept in the first.
    TRegistry reg;
    EXPECT_EQ(reg.RootKey(), HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKey("Software\\Brimwold\\Quba4", true));
    reg.WriteString("Sound File", "C:\\My \"Music\"\\x.mid");
    reg.WriteInteger("Volume", 158);
    reg.WriteInteger("Negative", -2);
    reg.WriteBool("Muted", true);
    reg.WriteBool("Play Random", false);
  }
  // The quoted form shows that WriteString stores no terminating zero, since a terminated string
  // would be written as hex(1). Booleans are dwords of 1 or 0, and -2 is stored as its two's
  // complement, fffffffe.
  EXPECT_EQ(hive.Read(),
            "REGEDIT4\n\n"
            "[HKEY_CURRENT_USER\\Software]\n\n"
            "[HKEY_CURRENT_USER\\Software\\Brimwold]\n\n"
            "[HKEY_CURRENT_USER\\Software\\Brimwold\\Quba4]\n"
            "\"Sound File\"=\"C:\\\\My \\\"Music\\\"\\\\x.mid\"\n"
            "\"Volume\"=dword:0000009e\n"
            "\"Negative\"=dword:fffffffe\n"
            "\"Muted\"=dword:00000001\n"
            "\"Play Random\"=dword:00000000\n\n");
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("SOFTWARE\\Brimwold\\quba4", false));
  EXPECT_EQ(reg.ReadString("Sound File"), "C:\\My \"Music\"\\x.mid");
  EXPECT_EQ(reg.ReadInteger("Negative"), -2);
  EXPECT_TRUE(reg.ReadBool("Muted"));
  reg.WriteString("Empty", "");
  // The size starts at 99 so that the 0 below must come from the call. ReadString could not tell
  // an empty value from a missing one, hence the direct query.
  DWORD type = 0, size = 99;
  EXPECT_EQ(RegQueryValueExA(reg.CurrentKey(), "Empty", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(size, 0u);
}

TEST_F(TRegistryTest, OpenKeyPathsAndClosing) {
  TRegistry reg;
  // With false as second argument a missing key is a plain false, not an exception, and no hive
  // file appears.
  EXPECT_FALSE(reg.OpenKey("Software\\Brimwold\\Quba4", false));
  EXPECT_FALSE(hive.Exists());
  EXPECT_FALSE(reg.ValueExists("Volume"));  // no open key
  // Without an open key the readers differ as they do for a missing value: ReadString gives an
  // empty string, ReadInteger raises.
  EXPECT_EQ(reg.ReadString("Volume"), "");
  EXPECT_THROW(reg.ReadInteger("Volume"), ERegistryException);
  EXPECT_EQ(ErrorOf([&] { reg.WriteInteger("Volume", 1); }), "Failed to set data for 'Volume'");

  ASSERT_TRUE(reg.OpenKey("Software", true));
  EXPECT_EQ(reg.CurrentPath(), "Software");
  ASSERT_TRUE(reg.OpenKey("Brimwold", true));  // relative to the open key
  EXPECT_EQ(reg.CurrentPath(), "Software\\Brimwold");
  // The leading backslash has a meaning for TRegistry; SplitKeyPath itself refuses a path that
  // begins with one.
  ASSERT_TRUE(reg.OpenKey("\\Control Panel\\Desktop", true));  // from the root
  EXPECT_EQ(reg.CurrentPath(), "Control Panel\\Desktop");
  const HKEY open = reg.CurrentKey();
  EXPECT_FALSE(reg.OpenKey("Nowhere", false));
  EXPECT_EQ(reg.CurrentKey(), open);  // a failed open keeps the key

  // A key opened for reading only refuses writes with the class library's text.
  reg.SetAccess(KEY_READ);
  // Opened again after SetAccess so that the handle in use carries KEY_READ. The key exists from
  // the steps above, so it need not be created.
  ASSERT_TRUE(reg.OpenKey("\\Software\\Brimwold", false));
  EXPECT_EQ(ErrorOf([&] { reg.WriteString("Sound File", "x"); }), "Failed to set data for 'Sound File'");
  HKEY last = 0;
  {
    TRegistry scoped;
    ASSERT_TRUE(scoped.OpenKey("Software", false));
    // Copied out because the handle's number is needed after its owner is gone.
    last = scoped.CurrentKey();
  }
  EXPECT_EQ(RegCloseKey(last), ERROR_INVALID_HANDLE);  // the destructor closed it
  reg.SetRootKey(HKEY_LOCAL_MACHINE);
  EXPECT_EQ(reg.CurrentKey(), 0u);  // changing the root closes the key
}

// A file a registry editor exported (Version 5.00, UTF-16LE): its strings read as the
// same text, with or without the terminating zero Windows stores, never showing it.
TEST_F(TRegistryTest, StringsOfAnEditorsExportReadWithoutTheirZero) {
  const std::u16string text =
      u"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\K]\r\n"
      u"\"Quoted\"=\"/m/J\u00f6rg.mid\"\r\n"
      u"\"Terminated\"=hex(1):2f,00,6d,00,2f,00,4a,00,f6,00,72,00,67,00,2e,00,6d,00,69,00,64,00,00,00\r\n"
      u"\"Unterminated\"=hex(1):2f,00,6d,00,2f,00,4a,00,f6,00,72,00,67,00,2e,00,6d,00,69,00,64,00\r\n"
      u"\"Expand\"=hex(2):25,00,48,00,4f,00,4d,00,45,00,25,00,00,00\r\n";
  std::string bytes = "\xFF\xFE";
  // Each UTF-16 unit is added low byte first, to match the byte-order mark FF FE.
  for (char16_t u : text) bytes += {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
  hive.Write(bytes);
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("K", false));
  // All three spellings give the same UTF-8 text: the unit f6,00 becomes c3 b6, and the zero that
  // ends "Terminated" does not show up in the result.
  for (const char* name : {"Quoted", "Terminated", "Unterminated"}) EXPECT_EQ(reg.ReadString(name), "/m/J\xc3\xb6rg.mid") << name;
  EXPECT_EQ(reg.ReadString("Expand"), "%HOME%");
  EXPECT_EQ(TRegistry::TakeHiveProblem(), "");
}

TEST_F(TRegistryTest, MalformedHiveReadsAsMissingAndIsReportedOnce) {
  const std::string text = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Brimwold\\Quba4]\n\"Volume\"=dword:zz\n";
  hive.Write(text);
  // The problem is kept per process, not per object, so one left by an earlier test is taken away
  // first.
  TRegistry::TakeHiveProblem();
  TRegistry reg;
  EXPECT_FALSE(reg.OpenKey("Software\\Brimwold\\Quba4", false));
  EXPECT_FALSE(reg.ValueExists("Volume"));
  // Asking to create the key must fail as well, because creating it would mean replacing a file
  // that could not be understood.
  EXPECT_FALSE(reg.OpenKey("Software\\Brimwold\\Quba4", true));
  EXPECT_EQ(hive.Read(), text);
  // Several calls above met the bad file, yet one message is handed out, and taking it clears it.
  EXPECT_EQ(TRegistry::TakeHiveProblem(), hive.Path() + " line 4: dword: needs 1 to 8 hex digits");
  EXPECT_EQ(TRegistry::TakeHiveProblem(), "");
}

}  // namespace
}  // namespace quba
