/*
 * Checks version information from both ends: blocks built in memory are compared at fixed byte
 * offsets or damaged word by word, and real files go through the size, read and query calls. The
 * Info helper runs the size and read steps in its constructor and keeps the buffer, which its text
 * lookups then query. The tests of real data use the running test program itself, so its embedded
 * version resource must hold the values expected here.
 */
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "system/kernel/files.h"
#include "system/version/elf_section.h"
#include "system/version/version.h"
#include "system/version/version_block.h"

using namespace quba;
namespace fs = std::filesystem;

namespace {

// Low byte first: the bytes 09 04 give 0x0409. There is no bounds check, so at + 1 must lie inside
// the vector.
std::uint16_t w16(const std::vector<std::uint8_t>& b, std::size_t at) { return std::uint16_t(b[at] | b[at + 1] << 8); }

// A node opens with three 16-bit fields, length, value length and type, so its key starts 6 bytes
// in. Reading stops at the zero word, which must therefore exist.
std::u16string key_at(const std::vector<std::uint8_t>& b, std::size_t at) {
  std::u16string s;
  for (std::size_t p = at + 6; w16(b, p); p += 2) s += char16_t(w16(b, p));
  return s;
}

// The whole GetFileVersionInfo* round for a file.
struct Info {
  // Stays empty when the file has no version data or the read fails. Tests check for that before
  // they query it.
  std::vector<std::uint8_t> buffer;
  explicit Info(const std::string& path) {
    // A nonzero start value shows that the size call itself sets the handle to 0.
    DWORD handle = 7;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
    EXPECT_EQ(handle, 0u);
    if (size == 0) return;
    // The nonzero fill keeps unwritten bytes from passing as string terminators. The extra byte
    // lies beyond the size passed to the read call.
    buffer.assign(size + 1, 0xCC);
    if (!GetFileVersionInfoA(path.c_str(), 0, size, buffer.data())) buffer.clear();
  }
  std::optional<std::string> text(const std::string& path) {
    void* p = nullptr;
    UINT len = 0;
    if (!VerQueryValueA(buffer.data(), path.c_str(), &p, &len)) return std::nullopt;
    return len == 0 ? std::string() : std::string(static_cast<const char*>(p), len - 1);
  }
};

}  // namespace

// The layout Windows uses: each node DWORD-aligned, lengths without trailing padding.
TEST(VersionBlock, LayoutIsByteExact) {
  version::VersionInfo info;
  info.fixed.dwFileVersionMS = 0x00040006;
  info.tables.push_back({"040904E4", {{"A", "B"}}});
  info.translations.push_back({0x0409, 0x04E4});
  const auto b = version::build_block(info);

  ASSERT_EQ(b.size(), 236u);
  struct Expect { std::size_t at; std::uint16_t length, value_length, type; std::u16string key; };
  // The offsets follow from the sizes. The root has 6 bytes of fields and a 32-byte key, which
  // makes 38, padded to 40; the 52 fixed bytes then end at 92, where StringFileInfo starts. For
  // text nodes the value length counts characters with the terminator, so "B" gives 2, while
  // Translation is binary and counts 4 bytes.
  const Expect nodes[] = {
      {0, 236, 52, 0, u"VS_VERSION_INFO"}, {92, 76, 0, 1, u"StringFileInfo"},
      {128, 40, 0, 1, u"040904E4"},        {152, 16, 2, 1, u"A"},
      {168, 68, 0, 1, u"VarFileInfo"},     {200, 36, 4, 0, u"Translation"},
  };
  for (const Expect& e : nodes) {
    EXPECT_EQ(w16(b, e.at), e.length) << e.at;
    EXPECT_EQ(w16(b, e.at + 2), e.value_length) << e.at;
    EXPECT_EQ(w16(b, e.at + 4), e.type) << e.at;
    EXPECT_EQ(key_at(b, e.at), e.key) << e.at;
  }
  EXPECT_EQ(w16(b, 38), 0);  // padding after the root's key
  std::uint32_t sig, fv;
  std::memcpy(&sig, &b[40], 4);
  std::memcpy(&fv, &b[48], 4);
  EXPECT_EQ(sig, 0xFEEF04BDu);
  EXPECT_EQ(fv, 0x00040006u);
  EXPECT_EQ(w16(b, 164), u'B');
  EXPECT_EQ(w16(b, 166), 0);
  EXPECT_EQ(w16(b, 232), 0x0409);
  EXPECT_EQ(w16(b, 234), 0x04E4);
}

TEST(VersionBlock, DescriptionErrorsNameTheLine) {
  const char* bad[][2] = {
      {"FILEVERSION 1.2.3\n", "line 1: bad version"},
      {"\n// c\nVALUE A \"b\"\n", "line 3: VALUE before BLOCK"},
      {"BLOCK 0409\n", "line 1: a block is named by 8 hexadecimal digits"},
      {"BLOCK 040904E4\nVALUE A \"unterminated\n", "line 2: bad quoted text"},
      {"TRANSLATION 0x10000 1\n", "line 1: TRANSLATION needs a language and a code page"},
      {"FILEFLAGS zz\n", "line 1: bad number"},
      {"WHATEVER\n", "line 1: unknown word 'WHATEVER'"},
  };
  for (auto& [text, message] : bad) {
    std::string error;
    EXPECT_FALSE(version::parse_description(text, &error)) << text;
    EXPECT_EQ(error, message);
  }
}

TEST(VersionInfo, ReadsTheExecutablesOwnBlock) {
  Info info(kernel::executable_path());
  ASSERT_FALSE(info.buffer.empty());
  EXPECT_EQ(info.text("\\StringFileInfo\\040704B0\\FileVersion"), "1.2.3.4");
  EXPECT_EQ(info.text("\\stringfileinfo\\040904e4\\fileversion"), "one two");  // keys ignore case
  EXPECT_EQ(info.text("\\StringFileInfo\\040704B0\\LegalCopyright"), "© Brimwold, \"quoted\"");
  // Two ways to miss: here the table exists but lacks the name, and in the next check the table
  // itself is absent.
  EXPECT_EQ(info.text("\\StringFileInfo\\040704B0\\ProductName"), std::nullopt);
  EXPECT_EQ(info.text("\\StringFileInfo\\041104B0\\FileVersion"), std::nullopt);

  void* p;
  UINT len;
  ASSERT_TRUE(VerQueryValueA(info.buffer.data(), "\\StringFileInfo\\040704B0\\Comments", &p, &len));
  // The length may be 0 or 1, depending on whether a terminator is counted, but the pointer must
  // lead to an empty string either way.
  EXPECT_LT(len, 2u);  // an empty entry
  EXPECT_STREQ(static_cast<const char*>(p), "");

  ASSERT_TRUE(VerQueryValueA(info.buffer.data(), "\\VarFileInfo\\Translation", &p, &len));
  ASSERT_EQ(len, 8u);
  const auto* t = static_cast<const std::uint8_t*>(p);
  // Two pairs of language and code page, each number low byte first: 07 04 B0 04 is 0407 with
  // 04B0, matching the table name 040704B0.
  EXPECT_EQ(std::vector<std::uint8_t>(t, t + 8), (std::vector<std::uint8_t>{0x07, 0x04, 0xB0, 0x04, 0x09, 0x04, 0xE4, 0x04}));

  ASSERT_TRUE(VerQueryValueA(info.buffer.data(), "\\", &p, &len));
  ASSERT_EQ(len, 52u);
  version::FixedFileInfo fixed;
  std::memcpy(&fixed, p, sizeof fixed);
  EXPECT_EQ(fixed.dwSignature, 0xFEEF04BDu);
  // Each half packs two parts of 16 bits: 1.2 is 1 << 16 | 2, and 3.4 follows in the lower half.
  EXPECT_EQ(fixed.dwFileVersionMS, 0x00010002u);
  EXPECT_EQ(fixed.dwFileVersionLS, 0x00030004u);
  EXPECT_EQ(fixed.dwProductVersionLS, 0x00070008u);
  EXPECT_EQ(fixed.dwFileFlags, 0x21u);

  // Asking again returns the same text: the block itself is left unchanged.
  EXPECT_EQ(info.text("\\StringFileInfo\\040704B0\\FileVersion"), "1.2.3.4");
}

TEST(VersionInfo, FilesWithoutTheResourceHaveNoData) {
  // mkdtemp writes the final name into its argument, so this has to be a writable array and not a
  // string literal.
  char tmpl[] = "/tmp/quba-version-XXXXXX";
  const std::string dir = ::mkdtemp(tmpl);
  std::ofstream(dir + "/not-elf") << "plain text";
  // A real executable without our section (the shell).
  for (const std::string& path : {std::string("/bin/sh"), dir + "/not-elf", dir + "/missing"}) {
    EXPECT_EQ(GetFileVersionInfoSizeA(path.c_str(), nullptr), 0u) << path;
    std::vector<std::uint8_t> buf(4096);
    EXPECT_FALSE(GetFileVersionInfoA(path.c_str(), 0, DWORD(buf.size()), buf.data())) << path;
  }
  // Every truncation of our own executable's start is refused without a crash.
  std::ifstream exe(kernel::executable_path(), std::ios::binary);
  std::vector<char> head(4096);
  exe.read(head.data(), std::streamsize(head.size()));
  // The sizes sit around the edges of the ELF header: nothing, the 4 magic bytes, the 16
  // identification bytes, then one byte less than the 64-byte header and exactly all of it. The
  // longer cuts have a full header but lose what it points to further on.
  for (std::size_t n : {0, 4, 16, 63, 64, 1000, 4096}) {
    std::ofstream(dir + "/cut", std::ios::binary).write(head.data(), std::streamsize(n));
    EXPECT_EQ(GetFileVersionInfoSizeA((dir + "/cut").c_str(), nullptr), 0u) << n;
  }
  fs::remove_all(dir);
}

TEST(VersionInfo, ShortBufferIsRefused) {
  const std::string exe = kernel::executable_path();
  const DWORD size = GetFileVersionInfoSizeA(exe.c_str(), nullptr);
  ASSERT_GT(size, 0u);
  std::vector<std::uint8_t> buf(size);
  // One byte too few is enough for refusal; the data is not cut to fit.
  EXPECT_FALSE(GetFileVersionInfoA(exe.c_str(), 0, size - 1, buf.data()));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

// Damaged blocks: lookups fail or succeed, but never read outside the block.
TEST(VersionBlock, DamagedNodesAreRejected) {
  version::VersionInfo info;
  info.tables.push_back({"040904E4", {{"FileVersion", "4.6.2.0"}}});
  info.translations.push_back({0x0409, 0x04E4});
  const auto good = version::build_block(info);
  // Steps through the block one 16-bit word at a time, so lengths, types, keys, padding and values
  // are all hit. Each round damages a fresh copy, so only one word is wrong at a time.
  for (std::size_t at = 0; at < good.size(); at += 2) {
    for (std::uint16_t v : {std::uint16_t(0), std::uint16_t(5), std::uint16_t(0xFFFF)}) {
      auto b = good;
      b[at] = std::uint8_t(v);
      b[at + 1] = std::uint8_t(v >> 8);
      std::vector<std::uint8_t> buf(version::info_buffer_size(b.size()));
      // A root longer than its resource never reaches a buffer (the reader refuses it).
      const std::size_t raw = w16(b, 0);
      // Fewer than 6 bytes cannot hold a node's three fields. At offset 0 all three test values
      // are skipped here: 0 and 5 are too small and 0xFFFF is longer than the block.
      if (raw < 6 || raw > b.size()) continue;
      version::fill_info_buffer(std::span(b.data(), raw), buf);
      void* p;
      UINT len;
      for (const char* q : {"\\", "\\StringFileInfo\\040904E4\\FileVersion", "\\VarFileInfo\\Translation"}) {
        // Either outcome is accepted, since some damage leaves a node readable. Only a successful
        // lookup has its range checked.
        if (VerQueryValueA(buf.data(), q, &p, &len)) {
          EXPECT_GE(static_cast<std::uint8_t*>(p), buf.data());
          EXPECT_LE(static_cast<std::uint8_t*>(p) + len, buf.data() + buf.size());
        }
      }
    }
  }
}
