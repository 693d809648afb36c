// The registry calls on a real hive file in a private folder: values round-trip through
// the file exactly, errors carry the Windows codes, a malformed file is reported and
// left alone, and writers in several processes neither corrupt the file nor lose
// each other's values.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <random>

#include "support/temp_hive.h"
#include "system/kernel/files.h"
#include "system/registry/hive_file.h"
#include "system/registry/winreg.h"

namespace quba {
namespace {

using registry::Hive;
using registry::HiveError;

std::vector<BYTE> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

// An ASCII text as a UTF-16LE file with its byte-order mark.
std::string Utf16File(std::string_view ascii) {
  std::string out = "\xFF\xFE";
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

struct Stored {
  DWORD type;
  std::vector<BYTE> data;
  bool operator==(const Stored&) const = default;
};

std::optional<Stored> Query(HKEY key, const char* name) {
  DWORD type = 0, size = 0;
  if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
  std::vector<BYTE> data(size);
  DWORD got = size;
  EXPECT_EQ(RegQueryValueExA(key, name, nullptr, &type, data.data(), &got), ERROR_SUCCESS);
  EXPECT_EQ(got, size);
  return Stored{type, data};
}

LONG Set(HKEY key, const char* name, DWORD type, const std::vector<BYTE>& data) {
  return RegSetValueExA(key, name, 0, type, data.data(), static_cast<DWORD>(data.size()));
}

HKEY Create(const char* path) {
  HKEY key = 0;
  EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  return key;
}

class WinReg : public ::testing::Test {
 protected:
  testing::TempHive hive;
};

TEST_F(WinReg, ValuesComeBackFromTheFileWithTypeAndExactBytes) {
  std::vector<BYTE> long_binary(5000);
  for (std::size_t i = 0; i < long_binary.size(); ++i) long_binary[i] = static_cast<BYTE>(i ^ (i >> 8));
  const std::vector<std::tuple<const char*, DWORD, std::vector<BYTE>>> values = {
      {"No terminator", REG_SZ, Bytes("abc")},
      {"Terminator", REG_SZ, Bytes(std::string_view("abc\0", 4))},
      {"Embedded zeros", REG_SZ, Bytes(std::string_view("a\0\0b", 4))},
      {"Quotes \"and\" back\\slashes", REG_SZ, Bytes("C:\\Win\\\"x\"\\")},
      {"Empty", REG_SZ, {}},
      {"Expand", REG_EXPAND_SZ, Bytes(std::string_view("%TEMP%\\a\0", 9))},
      {"Dword", REG_DWORD, {0x2c, 0x01, 0, 0}},
      {"Three-byte dword", REG_DWORD, {1, 2, 3}},
      {"Long binary", REG_BINARY, long_binary},
      {"Big endian", REG_DWORD_BIG_ENDIAN, {0, 0, 1, 0x2c}},
      {"Multi", REG_MULTI_SZ, Bytes(std::string_view("a\0bc\0\0", 6))},
      {"Type 0x12345678", 0x12345678, {9}},
      {"", REG_SZ, Bytes("default")},
      {"odd;[name]=@", REG_BINARY, {}},
  };
  HKEY key = Create("Software\\Brimwold\\Quba4");
  for (const auto& [name, type, data] : values) ASSERT_EQ(Set(key, name, type, data), ERROR_SUCCESS) << name;
  RegCloseKey(key);

  // Read back through a fresh handle; every query parses the file anew.
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "software\\BRIMWOLD\\quba4", 0, KEY_READ, &key), ERROR_SUCCESS);
  for (const auto& [name, type, data] : values) EXPECT_EQ(Query(key, name), (Stored{type, data})) << name;
  EXPECT_EQ(Query(key, nullptr), (Stored{REG_SZ, Bytes("default")}));
  RegCloseKey(key);

  const std::string text = hive.Read();
  EXPECT_NE(text.find("\"No terminator\"=\"abc\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"Terminator\"=hex(1):61,62,63,00\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"Dword\"=dword:0000012c\n"), std::string::npos) << text;
  auto reparsed = registry::ParseHive(text);
  ASSERT_TRUE(std::holds_alternative<Hive>(reparsed));
  EXPECT_EQ(registry::SerializeHive(std::get<Hive>(reparsed)), text);
}

TEST_F(WinReg, QueryFollowsTheBufferProtocol) {
  HKEY key = Create("K");
  ASSERT_EQ(Set(key, "Eight", REG_BINARY, {1, 2, 3, 4, 5, 6, 7, 8}), ERROR_SUCCESS);
  DWORD type = 0, size = 0;
  BYTE buf[8] = {};
  EXPECT_EQ(RegQueryValueExA(key, "EIGHT", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(type, REG_BINARY);
  size = 4;
  type = 0;
  EXPECT_EQ(RegQueryValueExA(key, "Eight", nullptr, &type, buf, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 8u);  // the size it needs
  EXPECT_EQ(type, REG_BINARY);
  size = 8;
  EXPECT_EQ(RegQueryValueExA(key, "Eight", nullptr, nullptr, buf, &size), ERROR_SUCCESS);
  EXPECT_EQ(buf[7], 8);
  EXPECT_EQ(RegQueryValueExA(key, "Eight", nullptr, nullptr, buf, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegQueryValueExA(key, "Nine", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegQueryValueExA(key, "Eight", nullptr, &type, nullptr, nullptr), ERROR_SUCCESS);

  // A name in other letter case replaces the value and keeps the first spelling.
  ASSERT_EQ(Set(key, "EIGHT", REG_DWORD, {8, 0, 0, 0}), ERROR_SUCCESS);
  EXPECT_EQ(Query(key, "eight"), (Stored{REG_DWORD, {8, 0, 0, 0}}));
  EXPECT_NE(hive.Read().find("\"Eight\"=dword:00000008"), std::string::npos);
  RegCloseKey(key);
}

TEST_F(WinReg, KeysOpenCreateDeleteAndClose) {
  HKEY key = 0;
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Brimwold\\Quba4", 0, KEY_ALL_ACCESS, &key),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(key, 0u);
  EXPECT_FALSE(hive.Exists());  // opening never creates the file

  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Brimwold\\Quba4", 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &key, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  EXPECT_NE(hive.Read().find("[HKEY_CURRENT_USER\\Software\\Brimwold\\Quba4]\n"), std::string::npos);
  const std::string created = hive.Read();
  HKEY again = 0;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\brimwold\\QUBA4", 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &again, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  EXPECT_EQ(hive.Read(), created);

  // Relative opens, read-only handles, bad paths, other roots.
  HKEY sub = 0, ro = 0;
  ASSERT_EQ(RegCreateKeyExA(key, "Sub\\Deeper", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr), ERROR_SUCCESS);
  ASSERT_EQ(RegOpenKeyExA(key, "sub", 0, KEY_READ, &ro), ERROR_SUCCESS);
  EXPECT_EQ(Set(ro, "x", REG_DWORD, {1, 0, 0, 0}), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\\\Brimwold", 0, KEY_READ, &sub), ERROR_BAD_PATHNAME);
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, KEY_READ, &sub), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "bad\nname", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(Set(key, "bad\nname", REG_SZ, Bytes("x")), ERROR_INVALID_PARAMETER);
  // Names that are not UTF-8 would turn the whole file into Windows-1252 when it is read.
  EXPECT_EQ(Set(key, "J\xf6rg", REG_SZ, Bytes("x")), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "J\xf6rg", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(Set(key, "J\xc3\xb6rg", REG_SZ, Bytes("x")), ERROR_SUCCESS);

  // Deleting values and keys; a handle to a deleted key says so.
  ASSERT_EQ(Set(key, "v", REG_SZ, Bytes("x")), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueA(key, "V"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueA(key, "V"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Brimwold\\Quba4\\SUB"), ERROR_SUCCESS);
  EXPECT_EQ(Set(ro, "x", REG_DWORD, {1, 0, 0, 0}), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegQueryValueExA(ro, "x", nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
  EXPECT_EQ(RegOpenKeyExA(key, "Sub\\Deeper", 0, KEY_READ, &sub), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(hive.Read().find("Sub"), std::string::npos);

  EXPECT_EQ(RegFlushKey(key), ERROR_SUCCESS);
  for (HKEY h : {key, again, ro}) EXPECT_EQ(RegCloseKey(h), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegQueryValueExA(key, "v", nullptr, nullptr, nullptr, nullptr), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegFlushKey(key), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
}

TEST_F(WinReg, ReadsNeverRewriteTheFile) {
  const std::string text =
      "REGEDIT4\r\n; kept as the user wrote it\r\n[HKEY_CURRENT_USER\\K]\r\n\"v\"=dword:1\r\n";
  hive.Write(text);
  HKEY key = 0;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "K", 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  EXPECT_EQ(Query(key, "v"), (Stored{REG_DWORD, {1, 0, 0, 0}}));
  HKEY same = Create("K");  // exists: nothing to write
  ASSERT_EQ(Set(key, "v", REG_DWORD, {1, 0, 0, 0}), ERROR_SUCCESS);  // unchanged value
  EXPECT_EQ(hive.Read(), text);
  RegCloseKey(same);
  RegCloseKey(key);
}

// A malformed file is reported with its line and reason by readers and writers alike,
// and its bytes stay exactly as they were.
// The file is parsed once for as long as it stays as it was (identity, size and
// modification time); any change to those is read at the next call.
TEST_F(WinReg, UnchangedFileIsParsedOnce) {
  const std::string head = "REGEDIT4\n[HKEY_CURRENT_USER\\K]\n\"v\"=dword:";
  hive.Write(head + "00000001\n");
  // Set well in the past, so the read counts as settled and is kept.
  const timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, hive.Path().c_str(), past, 0), 0);
  HKEY key = 0;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "K", 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  EXPECT_EQ(Query(key, "v"), (Stored{REG_DWORD, {1, 0, 0, 0}}));

  // Same inode, same size, same time: the kept hive answers.
  hive.Write(head + "00000002\n");
  ASSERT_EQ(utimensat(AT_FDCWD, hive.Path().c_str(), past, 0), 0);
  EXPECT_EQ(Query(key, "v"), (Stored{REG_DWORD, {1, 0, 0, 0}}));

  // Another time, another size, another file: each is read again.
  const timespec later[2] = {{1000000001, 0}, {1000000001, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, hive.Path().c_str(), later, 0), 0);
  EXPECT_EQ(Query(key, "v"), (Stored{REG_DWORD, {2, 0, 0, 0}}));
  hive.Write(head + "3\n");
  ASSERT_EQ(utimensat(AT_FDCWD, hive.Path().c_str(), later, 0), 0);
  EXPECT_EQ(Query(key, "v"), (Stored{REG_DWORD, {3, 0, 0, 0}}));
  const std::string other = hive.Path() + ".other";
  {
    std::ofstream(other, std::ios::binary) << head + "4\n";
  }
  ASSERT_EQ(utimensat(AT_FDCWD, other.c_str(), later, 0), 0);
  ASSERT_EQ(rename(other.c_str(), hive.Path().c_str()), 0);
  EXPECT_EQ(Query(key, "v"), (Stored{REG_DWORD, {4, 0, 0, 0}}));

  // A file changed just now is read at every call: its time may repeat.
  hive.Write(head + "5\n");
  EXPECT_EQ(Query(key, "v"), (Stored{REG_DWORD, {5, 0, 0, 0}}));
  hive.Write(head + "6\n");
  EXPECT_EQ(Query(key, "v"), (Stored{REG_DWORD, {6, 0, 0, 0}}));

  // Our own writes are seen at once, and by a reader that comes after.
  ASSERT_EQ(Set(key, "v", REG_DWORD, {7, 0, 0, 0}), ERROR_SUCCESS);
  EXPECT_EQ(Query(key, "v"), (Stored{REG_DWORD, {7, 0, 0, 0}}));
  auto loaded = registry::LoadHive(hive.Path());
  ASSERT_TRUE(std::holds_alternative<Hive>(loaded));
  EXPECT_EQ(std::get<Hive>(loaded).Find({"K"})->FindValue("v")->data, (std::vector<BYTE>{7, 0, 0, 0}));
  RegCloseKey(key);
}

TEST_F(WinReg, MalformedFileIsReportedAndNeverOverwritten) {
  std::string deep = "REGEDIT4\n[HKEY_CURRENT_USER";
  for (int i = 0; i < 513; ++i) deep += "\\k";
  deep += "]\n";
  struct Case {
    std::string text;
    int line;
    const char* reason;
  } cases[] = {
      {"REGEDIT5\n", 1, "the first line must be REGEDIT4"},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\a]\n\"a\"=\"x\\ty\"\n", 3,
       "unknown escape in a string value"},
      {Utf16File("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\a]\r\n") +
           std::string("\x00\xD8", 2),
       4, "not valid UTF-16"},
      {"Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\a]\n\"a\"=hex(2):41,00,42\n", 3,
       "the string data is not UTF-16"},
      {"Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\a]\n\"a\"=\"J\xF6rg\"\n", 3,
       "not valid UTF-8"},
      {"  \n", 1, "the first line must be REGEDIT4"},
      {"REGEDIT4\n\n\"a\"=\"b\"\n", 3, "a value comes before any [key] line"},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software]\n", 2, "only keys of HKEY_CURRENT_USER"},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\a\n", 2, "must end with ']'"},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\\\a]\n", 2, "a key name is empty"},
      {"REGEDIT4\n[-HKEY_CURRENT_USER\\a]\n", 2, "deleting a key"},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\a]\n\"a\"=\"open\n", 3,
       "missing closing quote of a string value"},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\a]\n\"a=\"x\"\n", 3, "expected '=' after the value name"},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\a]\n\"a\"=\"C:\\Windows\"\n", 3,
       "unknown escape in a string value"},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\a]\n\"a\"=\"x\x01y\"\n", 3,
       "control character in a string value"},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\a]\n\"a\\n\"=\"x\"\n", 3, "unknown escape in a value name"},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\a]\n\"a\"=\"x\" y\n", 3,
       "unexpected text after the closing quote"},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\a]\n\"a\"=dword:123456789\n", 3,
       "dword: needs 1 to 8 hex digits"},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\a]\n\"a\"=dword:\n", 3, "dword: needs 1 to 8 hex digits"},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\a]\n\"a\"=hex:01,,02\n", 3, "expected a hex byte before ','"},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\a]\n\"a\"=hex:01,\n", 3, "expected a hex byte after ','"},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\a]\n\"a\"=hex:123\n", 3, "a hex byte has at most two digits"},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\a]\n\"a\"=hex:01 02\n", 3, "expected ',' between hex bytes"},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\a]\n\"a\"=hex:01,\\\n  02,\\\n  zz\n", 5,
       "unexpected character in a hex list"},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\a]\n\"a\"=hex:01,02,\\\n", 3,
       "the file ends inside a continued value"},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\a]\n\"a\"=hex:01\\ 02\n", 3,
       "a backslash in a hex list must end the line"},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\a]\n\"a\"=hex(x):01\n", 3, "hex(N): needs a type"},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\a]\n\"a\"=hex(1)01\n", 3, "hex(N): needs a type"},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\a]\n\"a\"=-\n", 3, "deleting a value"},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\a]\n\"a\"=123\n", 3, "unknown value data"},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\a]\n\"v\"=\"b\"\n\n\"V\"=dword:1\n", 5,
       "the value \"V\" appears twice"},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\a]\n@=\"x\"\n\"\"=\"y\"\n", 4, "the value @ appears twice"},
      // A key's second section, and the first fault in the file's order whichever kind.
      {"REGEDIT4\n[HKEY_CURRENT_USER\\a]\n\"v\"=\"b\"\n[HKEY_CURRENT_USER\\b]\n\"v\"=\"b\"\n[HKEY_"
       "CURRENT_USER\\A]\n\"w\"=\"b\"\n\"V\"=\"c\"\n",
       8, "the value \"V\" appears twice"},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\a]\n\"v\"=\"b\"\n\"v\"=\"b\"\n\"w\"=123\n", 4,
       "the value \"v\" appears twice"},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\a]\n\"v\"=\"b\"\n\"w\"=123\n\"v\"=\"b\"\n", 4,
       "unknown value data"},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\a]\nVolume=1\n", 3,
       "expected a [key] line or a \"name\"=value line"},
      {deep, 2, "keys nest deeper than 512 levels"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    hive.Write(c.text);
    registry::TakeHiveError();

    auto parsed = registry::ParseHive(c.text);
    ASSERT_TRUE(std::holds_alternative<HiveError>(parsed));
    EXPECT_EQ(std::get<HiveError>(parsed).line, c.line);
    EXPECT_NE(std::get<HiveError>(parsed).reason.find(c.reason), std::string::npos)
        << std::get<HiveError>(parsed).reason;

    HKEY key = 0;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "a", 0, KEY_ALL_ACCESS, &key), ERROR_REGISTRY_CORRUPT);
    EXPECT_EQ(RegQueryValueExA(HKEY_CURRENT_USER, "a", nullptr, nullptr, nullptr, nullptr), ERROR_REGISTRY_CORRUPT);
    EXPECT_EQ(hive.Read(), c.text);
    auto problem = registry::TakeHiveError();
    ASSERT_TRUE(problem.has_value());
    EXPECT_EQ(problem->path, hive.Path());
    EXPECT_EQ(problem->line, c.line);
    EXPECT_EQ(problem->Message(),
              hive.Path() + " line " + std::to_string(c.line) + ": " + std::get<HiveError>(parsed).reason);

    // Writers refuse rather than lose the file.
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "b", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_REGISTRY_CORRUPT);
    EXPECT_EQ(Set(HKEY_CURRENT_USER, "v", REG_SZ, Bytes("x")), ERROR_REGISTRY_CORRUPT);
    EXPECT_EQ(RegDeleteValueA(HKEY_CURRENT_USER, "v"), ERROR_REGISTRY_CORRUPT);
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "a"), ERROR_REGISTRY_CORRUPT);
    EXPECT_EQ(hive.Read(), c.text);
    EXPECT_EQ(registry::TakeHiveError()->line, c.line);
    EXPECT_FALSE(registry::TakeHiveError().has_value());  // taken once
  }
}

TEST_F(WinReg, FileThatCannotBeReadOrWrittenIsReported) {
  // The hive's path is a folder: it cannot be read, and nothing replaces it.
  std::filesystem::create_directories(hive.Path());
  HKEY key = 0;
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "", 0, KEY_ALL_ACCESS, &key), ERROR_CANTREAD);
  EXPECT_EQ(Set(HKEY_CURRENT_USER, "v", REG_SZ, Bytes("x")), ERROR_CANTREAD);
  auto problem = registry::TakeHiveError();
  ASSERT_TRUE(problem.has_value());
  EXPECT_EQ(problem->line, 0);
  EXPECT_EQ(problem->Message().rfind(hive.Path() + ": cannot read the file: ", 0), 0u) << problem->Message();
  EXPECT_TRUE(std::filesystem::is_directory(hive.Path()));

  // The hive's folder is a file: nothing can be written.
  std::filesystem::remove_all(hive.Dir());
  std::ofstream(hive.Dir()) << "not a folder";
  EXPECT_EQ(Set(HKEY_CURRENT_USER, "v", REG_SZ, Bytes("x")), ERROR_CANTWRITE);
  EXPECT_NE(registry::TakeHiveError()->reason.find("cannot create the folder"), std::string::npos);
  std::filesystem::remove(hive.Dir());
}

// Something other than a settings file at the path: a FIFO or a device is reported as a
// malformed hive at once (opening never waits for a writer, reading never runs on), a
// file past the size cap likewise, and none of them is replaced by a writer.
TEST_F(WinReg, FifoDeviceOrHugeFileIsMalformedAndKept) {
  namespace fs = std::filesystem;
  fs::create_directories(hive.Dir());
  const std::string path = hive.Path();
  struct Case {
    const char* what;
    std::function<void()> make;
    const char* reason;
  } cases[] = {
      {"a FIFO", [&] { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }, "not a regular file (a FIFO)"},
      {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", path); },
       "not a regular file (a character device)"},
      {"a sparse file of 64 MiB and a byte", [&] {
         std::ofstream(path).put('R');
         fs::resize_file(path, 64ull * 1024 * 1024 + 1);
       }, "the file is larger than 64 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(path);
    c.make();
    const auto kind = fs::symlink_status(path).type();
    registry::TakeHiveError();
    auto reading = std::async(std::launch::async, [] {
      HKEY key = 0;
      return RegOpenKeyExA(HKEY_CURRENT_USER, "a", 0, KEY_ALL_ACCESS, &key);
    });
    if (reading.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      const int w = open(path.c_str(), O_WRONLY | O_NONBLOCK);  // let a blocked open end
      if (w >= 0) close(w);
      ADD_FAILURE() << "the reader blocked";
    }
    EXPECT_EQ(reading.get(), ERROR_REGISTRY_CORRUPT);
    auto problem = registry::TakeHiveError();
    ASSERT_TRUE(problem.has_value());
    EXPECT_EQ(problem->Message(), path + ": " + c.reason);
    EXPECT_EQ(Set(HKEY_CURRENT_USER, "v", REG_SZ, Bytes("x")), ERROR_REGISTRY_CORRUPT);
    EXPECT_EQ(fs::symlink_status(path).type(), kind);
    EXPECT_TRUE(hive.Strays().empty());
  }
  fs::remove(path);
}

// A user.reg kept as a link into a folder of the user's own: the value lands in the
// link's target, written atomically there, and the link stays as it was.
TEST_F(WinReg, WritingThroughALinkedFileKeepsTheLink) {
  namespace fs = std::filesystem;
  const fs::path dotfiles = fs::path(hive.Dir()).parent_path() / "dotfiles";
  fs::create_directories(dotfiles);
  fs::create_directories(hive.Dir());
  std::ofstream(dotfiles / "quba.reg") << "REGEDIT4\n[HKEY_CURRENT_USER\\K]\n\"old\"=dword:00000001\n";
  fs::create_symlink("../dotfiles/quba.reg", hive.Path());

  HKEY key = Create("K");
  EXPECT_EQ(Set(key, "new", REG_SZ, Bytes("x")), ERROR_SUCCESS);
  EXPECT_EQ(Query(key, "old"), (Stored{REG_DWORD, {1, 0, 0, 0}}));
  EXPECT_EQ(Query(key, "new"), (Stored{REG_SZ, Bytes("x")}));
  RegCloseKey(key);
  ASSERT_TRUE(fs::is_symlink(hive.Path()));
  EXPECT_EQ(fs::read_symlink(hive.Path()), "../dotfiles/quba.reg");
  EXPECT_NE(hive.Read().find("\"new\"=\"x\""), std::string::npos) << hive.Read();
  EXPECT_TRUE(hive.Strays().empty());
  std::vector<std::string> beside;
  for (const auto& e : fs::directory_iterator(dotfiles)) beside.push_back(e.path().filename().string());
  EXPECT_EQ(beside, std::vector<std::string>{"quba.reg"});
}

// A writer killed at any moment leaves the old content or the new one, nothing else:
// the file always parses, and holds one complete value of the writer's sequence.
TEST_F(WinReg, WriterKilledMidWriteLeavesOldOrNewContent) {
  constexpr std::size_t kSize = 16 * 1024;
  auto pattern = [&](std::uint32_t i) {
    std::vector<BYTE> data(kSize, static_cast<BYTE>(i * 31 + 7));
    std::memcpy(data.data(), &i, sizeof i);
    return data;
  };
  HKEY key = Create("Software\\Brimwold\\Quba4");
  ASSERT_EQ(Set(key, "Blob", REG_BINARY, pattern(0)), ERROR_SUCCESS);

  std::mt19937 rng(12345);
  std::uint32_t last_seen = 0;
  int caught_mid_write = 0;
  constexpr int kRounds = 120;
  for (int round = 0; round < kRounds; ++round) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Tells the parent once the first write is done, then keeps writing.
      for (std::uint32_t i = last_seen + 1;; ++i) {
        Set(key, "Blob", REG_BINARY, pattern(i));
        if (i == last_seen + 1 && write(ready[1], "x", 1) != 1) _exit(1);
      }
    }
    close(ready[1]);
    char byte;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    usleep(std::uniform_int_distribution<int>(0, 10000)(rng));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    if (!hive.Strays().empty()) ++caught_mid_write;

    auto loaded = registry::LoadHive(hive.Path());
    ASSERT_TRUE(std::holds_alternative<Hive>(loaded)) << std::get<HiveError>(loaded).Message();
    const auto* k = std::get<Hive>(loaded).Find({"Software", "Brimwold", "Quba4"});
    ASSERT_NE(k, nullptr);
    ASSERT_EQ(k->values().size(), 1u);
    const std::vector<BYTE>& data = k->values()[0].data;
    ASSERT_EQ(data.size(), kSize);
    std::uint32_t seen;
    std::memcpy(&seen, data.data(), sizeof seen);
    ASSERT_EQ(data, pattern(seen)) << "round " << round;
    ASSERT_GT(seen, last_seen);  // at least the first write of this round
    last_seen = seen;
  }
  // The next write clears what killed writers left behind.
  ASSERT_EQ(Set(key, "Blob", REG_BINARY, pattern(last_seen + 1)), ERROR_SUCCESS);
  EXPECT_TRUE(hive.Strays().empty());
  RegCloseKey(key);
  RecordProperty("rounds_killed_mid_write", caught_mid_write);
  std::printf("killed mid-write (temporary file present) in %d of %d rounds\n", caught_mid_write, kRounds);
}

int g_replaces = 0;
void CountReplace(const std::string&) { ++g_replaces; }

// A transaction's changes, a new key and its values, reach the file in one replace at
// Commit: before it the file is untouched while this thread already reads the changes;
// one that ends without Commit leaves the file as it was and frees the lock.
TEST_F(WinReg, TransactionWritesAllItsChangesInOneReplace) {
  HKEY old_key = Create("Old");
  ASSERT_EQ(Set(old_key, "Kept", REG_DWORD, {1, 0, 0, 0}), ERROR_SUCCESS);
  const std::string before = hive.Read();
  g_replaces = 0;
  kernel::set_folder_sync_observer(&CountReplace);
  {
    registry::Transaction tx;
    HKEY key = Create("Software\\Brimwold\\Quba4");
    ASSERT_EQ(Set(key, "Sound File", REG_SZ, Bytes(" ")), ERROR_SUCCESS);
    ASSERT_EQ(Set(key, "Volume", REG_DWORD, {158, 0, 0, 0}), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteValueA(old_key, "Kept"), ERROR_SUCCESS);
    EXPECT_EQ(Query(key, "Sound File"), (Stored{REG_SZ, Bytes(" ")}));
    EXPECT_EQ(Query(old_key, "Kept"), std::nullopt);
    EXPECT_EQ(hive.Read(), before);
    EXPECT_EQ(g_replaces, 0);
    ASSERT_EQ(tx.Commit(), ERROR_SUCCESS);
    EXPECT_EQ(g_replaces, 1);
    EXPECT_EQ(Query(key, "Volume"), (Stored{REG_DWORD, {158, 0, 0, 0}}));
    // After Commit a call goes to the file at once.
    ASSERT_EQ(Set(key, "Muted", REG_DWORD, {0, 0, 0, 0}), ERROR_SUCCESS);
    EXPECT_EQ(g_replaces, 2);
    RegCloseKey(key);
  }
  const std::string committed = hive.Read();
  EXPECT_NE(committed.find("\"Volume\"=dword:0000009e"), std::string::npos) << committed;
  EXPECT_EQ(committed.find("Kept"), std::string::npos) << committed;

  {
    registry::Transaction dropped;
    ASSERT_EQ(Set(old_key, "Gone", REG_DWORD, {2, 0, 0, 0}), ERROR_SUCCESS);
  }
  EXPECT_EQ(hive.Read(), committed);
  EXPECT_EQ(g_replaces, 2);
  EXPECT_EQ(Query(old_key, "Gone"), std::nullopt);
  ASSERT_EQ(Set(old_key, "After", REG_DWORD, {3, 0, 0, 0}), ERROR_SUCCESS);  // the lock is free
  kernel::set_folder_sync_observer(nullptr);
  RegCloseKey(old_key);
}

// A transaction that cannot take the lock fails its first change and every later one
// with the same code, writes nothing, and Commit reports why.
TEST_F(WinReg, TransactionWithoutTheLockFailsWholeAndSaysWhy) {
  HKEY key = Create("K");
  const std::string before = hive.Read();
  std::filesystem::remove(hive.Path() + ".lock");
  std::filesystem::create_directory(hive.Path() + ".lock");
  registry::Transaction tx;
  EXPECT_EQ(Set(key, "A", REG_DWORD, {1, 0, 0, 0}), ERROR_CANTWRITE);
  EXPECT_EQ(Set(key, "B", REG_DWORD, {1, 0, 0, 0}), ERROR_CANTWRITE);
  registry::HiveError problem;
  EXPECT_EQ(tx.Commit(&problem), ERROR_CANTWRITE);
  EXPECT_EQ(problem.Message(), hive.Path() + ": cannot lock the file: Is a directory");
  EXPECT_EQ(hive.Read(), before);
  std::filesystem::remove(hive.Path() + ".lock");
  RegCloseKey(key);
}

// A process killed at any moment of a transaction of two values leaves both old or both
// new in the file.
TEST_F(WinReg, KilledTransactionLeavesAllOrNothing) {
  HKEY key = Create("Pair");
  ASSERT_EQ(Set(key, "A", REG_DWORD, {0, 0, 0, 0}), ERROR_SUCCESS);
  ASSERT_EQ(Set(key, "B", REG_DWORD, {0, 0, 0, 0}), ERROR_SUCCESS);
  std::mt19937 rng(777);
  std::uint32_t last = 0;
  for (int round = 0; round < 60; ++round) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (std::uint32_t i = last + 1;; ++i) {
        registry::Transaction tx;
        std::vector<BYTE> v(4);
        std::memcpy(v.data(), &i, 4);
        Set(key, "A", REG_DWORD, v);
        Set(key, "B", REG_DWORD, v);
        tx.Commit();
        if (i == last + 1 && write(ready[1], "x", 1) != 1) _exit(1);
      }
    }
    close(ready[1]);
    char byte;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    usleep(std::uniform_int_distribution<int>(0, 5000)(rng));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    auto a = Query(key, "A"), b = Query(key, "B");
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->data, b->data) << "round " << round;
    std::uint32_t seen;
    std::memcpy(&seen, a->data.data(), 4);
    ASSERT_GT(seen, last);
    last = seen;
  }
  RegCloseKey(key);
}

// Two processes writing different values to one key at once lose nothing: each writer
// re-reads the file under the lock before it replaces it.
TEST_F(WinReg, ConcurrentWritersLoseNothing) {
  constexpr int kEach = 60;
  HKEY key = Create("Shared");
  pid_t children[2];
  for (int w = 0; w < 2; ++w) {
    children[w] = fork();
    ASSERT_GE(children[w], 0);
    if (children[w] == 0) {
      int failures = 0;
      for (int i = 0; i < kEach; ++i) {
        std::string name = std::string(1, static_cast<char>('A' + w)) + std::to_string(i);
        failures += Set(key, name.c_str(), REG_DWORD, {static_cast<BYTE>(i), static_cast<BYTE>(w), 0, 0}) != 0;
      }
      _exit(failures);
    }
  }
  for (pid_t c : children) {
    int status = 0;
    ASSERT_EQ(waitpid(c, &status, 0), c);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  for (int w = 0; w < 2; ++w) {
    for (int i = 0; i < kEach; ++i) {
      std::string name = std::string(1, static_cast<char>('A' + w)) + std::to_string(i);
      EXPECT_EQ(Query(key, name.c_str()), (Stored{REG_DWORD, {static_cast<BYTE>(i), static_cast<BYTE>(w), 0, 0}}))
          << name;
    }
  }
  RegCloseKey(key);
}

}  // namespace
}  // namespace quba
