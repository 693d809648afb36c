/*
 * Looks up resources through the Win32-style calls and compares their bytes with the fixture files
 * in the source tree or with literal text. Each lookup yields an HRSRC, which bytes_of turns into
 * a string by load, lock, size and copy, then unlock and free. The last test works without
 * lookups: it packs a small table in memory, reads it back, then damages copies of it to see them
 * refused.
 */
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "system/resources/resource_table.h"
#include "system/resources/resources.h"

using namespace quba;

namespace {

// Binary mode keeps the bytes exact for comparison. A file that cannot be opened gives an empty
// string, not an error.
std::string fixture(const char* name) {
  std::ifstream in(std::string(QUBA_SOURCE_DIR) + "/tests/unit/resources/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string bytes_of(HRSRC r) {
  HGLOBAL g = LoadResource(nullptr, r);
  const void* p = LockResource(g);
  std::string out(static_cast<const char*>(p), SizeofResource(nullptr, r));
  UnlockResource(g);
  FreeResource(g);
  return out;
}

}  // namespace

TEST(Resources, NamesAndTypesMatchWithoutRegardToCase) {
  const std::string hello = fixture("hello.txt");
  for (const char* name : {"Hello", "HELLO", "hello", "hElLo"}) {
    HRSRC r = FindResourceA(GetModuleHandleA(nullptr), name, RT_RCDATA);
    ASSERT_NE(r, nullptr) << name;
    EXPECT_EQ(bytes_of(r), hello);
  }
  HRSRC thing = FindResourceA(nullptr, "thing", "mytype");
  ASSERT_NE(thing, nullptr);
  EXPECT_EQ(bytes_of(thing), "custom bytes");
}

TEST(Resources, NumberedNames) {
  HRSRC by_number = FindResourceA(nullptr, MAKEINTRESOURCEA(7), RT_RCDATA);
  ASSERT_NE(by_number, nullptr);
  // The text form "#7" must give the very same handle as the integer form, not just equal bytes.
  EXPECT_EQ(FindResourceA(nullptr, "#7", RT_RCDATA), by_number);
  EXPECT_EQ(FindResourceA(nullptr, "7", RT_RCDATA), nullptr);  // a name, not a number
}

TEST(Resources, BitmapLosesItsFileHeader) {
  const std::string file = fixture("tiny.bmp");
  HRSRC r = FindResourceA(nullptr, "tiny", RT_BITMAP);
  ASSERT_NE(r, nullptr);
  const std::string data = bytes_of(r);
  EXPECT_EQ(data, file.substr(14));
  std::uint32_t header_size;
  std::memcpy(&header_size, data.data(), 4);
  EXPECT_EQ(header_size, 40u);  // starts with the BITMAPINFOHEADER
}

TEST(Resources, MissingOnesAreNotFound) {
  EXPECT_EQ(FindResourceA(nullptr, "Hello", RT_BITMAP), nullptr);  // wrong type
  EXPECT_EQ(FindResourceA(nullptr, "Hell", RT_RCDATA), nullptr);
  // Reads the error left by the "Hell" lookup just above, so no other call may come between them.
  // "Hell" is a prefix of "Hello", which shows that names match whole.
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  EXPECT_EQ(FindResourceA(nullptr, nullptr, RT_RCDATA), nullptr);
  EXPECT_EQ(SizeofResource(nullptr, nullptr), 0u);
  EXPECT_EQ(LoadResource(nullptr, nullptr), nullptr);
}

TEST(ResourceTable, RejectsDamagedTables) {
  // The second entry has no data, so a zero length must survive packing and reading.
  std::vector<resources::Entry> entries{{"#10", "A", {1, 2, 3}}, {"#2", "B", {}}};
  const auto packed = resources::pack_table(entries);
  auto table = resources::read_table(packed);
  ASSERT_TRUE(table);
  ASSERT_EQ(table->size(), 2u);
  EXPECT_EQ((*table)[0].data.size(), 3u);
  EXPECT_EQ((*table)[1].data.size(), 0u);
  // Every cut-off table is refused, never read past its end.
  for (std::size_t n = 0; n < 64 && n < packed.size(); ++n)
    EXPECT_FALSE(resources::read_table(std::span(packed.data(), n))) << n;
  auto bad = packed;
  bad[16 + 20] = 0xFF;  // first entry's data size far too large
  EXPECT_FALSE(resources::read_table(bad));
  bad = packed;
  bad[12] = 0xFF;  // an entry count that cannot fit
  EXPECT_FALSE(resources::read_table(bad));
}
