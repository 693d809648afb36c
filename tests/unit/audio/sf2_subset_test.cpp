// SoundFont 2 preset data read, checked and cut down to chosen presets; the bank and
// program rules of the presets a stream may select.
#include "system/audio/sf2_subset.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>

namespace quba::audio {
namespace {

// Writes the low byte first, the order RIFF files use: 0x01020304 goes out as 04 03 02 01. The
// shift binds tighter than the mask, so each pass keeps just one byte.
void put32(std::string& s, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(char(v >> (8 * i) & 0xFF));
}
// Keeps the low 16 bits of `v` and drops the rest.
void put16(std::string& s, std::uint32_t v) {
  for (int i = 0; i < 2; ++i) s.push_back(char(v >> (8 * i) & 0xFF));
}
// The casts matter where char is signed: a byte such as 0xFF would otherwise widen to -1 and set
// all the upper bits of the result.
std::uint16_t get16(const std::string& s, size_t at) {
  return std::uint16_t(static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1])
                                                               << 8);
}

// A small soundfont, record by record: three presets (0:0 of one zone, 0:5 of a global
// zone and one more, 128:0), three instruments of one zone each, two samples.
struct Font {
  // `bag` is the index of the preset's first zone in `pbag`; its zones end where the next header's
  // begin. With the headers below, preset 0:5 owns zones 1 and 2.
  struct Header {
    std::uint16_t program, bank, bag;
  };
  std::vector<Header> phdr = {{0, 0, 0}, {5, 0, 1}, {0, 128, 3}, {0, 0, 4}};  // last: terminal
  // Each pair holds a zone's first generator and first modulator index. A zone's generators run up
  // to the next pair's index, so the last pair is a terminal that only closes the zone before it.
  std::vector<std::array<std::uint16_t, 2>> pbag = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}};
  // Generator 41 names an instrument. Zone 1 has only {17, 100} and no instrument, which makes it
  // the global zone of preset 0:5.
  std::vector<std::array<std::uint16_t, 2>> pgen = {{41, 0}, {17, 100}, {41, 1}, {41, 2}, {0, 0}};
  std::vector<std::uint16_t> inst = {0, 1, 2, 3};
  std::vector<std::array<std::uint16_t, 2>> ibag = {{0, 0}, {1, 0}, {2, 0}, {3, 0}};
  // Generator 53 names a sample. Instruments 0 and 2 share sample 0 and instrument 1 alone uses
  // sample 1, so keeping only preset 0:5 forces both kinds of reference to be renumbered from 1 to
  // 0.
  std::vector<std::array<std::uint16_t, 2>> igen = {{53, 0}, {53, 1}, {53, 0}, {0, 0}};
  int samples = 2;
  // Runs before the body is wrapped in its list, so the LIST and RIFF sizes are computed from the
  // edited bytes and only the chunk inside is wrong.
  std::function<void(std::string& pdta)> edit_pdta;  // applied to the pdta list's body

  std::string bytes() const {
    // Adds no pad byte, which RIFF wants after a body of odd length; every body built here is
    // even.
    auto chunk = [](const char* id, const std::string& body) {
      std::string c(id, 4);
      put32(c, std::uint32_t(body.size()));
      return c + body;
    };
    auto list = [&](const char* type, const std::string& body) {
      return chunk("LIST", std::string(type, 4) + body);
    };
    std::string ifil;
    put16(ifil, 2), put16(ifil, 1);
    const std::string info = list("INFO", chunk("ifil", ifil));
    const std::string sdta = list("sdta", chunk("smpl", std::string(400, '\0')));
    std::string h, pb, pg, in, ib, ig, sh;
    for (const Header& r : phdr) {
      // A preset header takes 38 bytes: a 20-byte name, three 16-bit fields and 12 bytes left
      // zero.
      h += std::string(20, 'p');
      put16(h, r.program), put16(h, r.bank), put16(h, r.bag);
      h += std::string(12, '\0');
    }
    for (auto [g, m] : pbag) put16(pb, g), put16(pb, m);
    for (auto [id, v] : pgen) put16(pg, id), put16(pg, v);
    for (std::uint16_t b : inst) in += std::string(20, 'i'), put16(in, b);
    for (auto [g, m] : ibag) put16(ib, g), put16(ib, m);
    for (auto [id, v] : igen) put16(ig, id), put16(ig, v);
    // One record more than `samples`, the terminal. Sample 1 gets start 100, end 150, loop 110 to
    // 140 and rate 44100.
    for (int s = 0; s <= samples; ++s) {
      sh += std::string(20, 's');
      for (std::uint32_t v : {std::uint32_t(s * 100), std::uint32_t(s * 100 + 50),
                              std::uint32_t(s * 100 + 10), std::uint32_t(s * 100 + 40), 44100u})
        put32(sh, v);
      // The explicit length is needed because the literal holds NUL bytes; without it the string
      // would end after the first byte and the record would fall short of 46.
      sh += std::string("\x3C\0\0\0\1\0", 6);
    }
    // The modulator chunks hold just their 10-byte terminal record, which fits the modulator index
    // 0 in every zone.
    std::string pdta = chunk("phdr", h) + chunk("pbag", pb) + chunk("pmod", std::string(10, '\0')) +
                       chunk("pgen", pg) + chunk("inst", in) + chunk("ibag", ib) +
                       chunk("imod", std::string(10, '\0')) + chunk("igen", ig) + chunk("shdr", sh);
    if (edit_pdta) edit_pdta(pdta);
    return chunk("RIFF", "sfbk" + info + sdta + list("pdta", pdta));
  }
};

class Sf2Subset : public ::testing::Test {
 protected:
  // One file for each test process: the cases run as separate processes, side by side.
  std::string path_ = ::testing::TempDir() + "/sf2_subset_" + std::to_string(getpid()) + ".sf2";
  void TearDown() override { std::filesystem::remove(path_); }

  std::optional<Sf2File> read(const std::string& bytes, std::string& why) {
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before it is opened for reading.
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << bytes;
    auto file = kernel::InputFile::open(path_, kernel::kNoSizeLimit, kernel::NameMatch::exact);
    EXPECT_TRUE(file);
    return Sf2File::read(*file, why);
  }
};

// Files FluidSynth refuses, or reads in a way that would differ once cut down: each is
// refused, to be loaded whole.
TEST_F(Sf2Subset, RefusesWhatItCannotCutDownTheWayFluidSynthReadsIt) {
  auto at = [](const std::string& s, const char* id) { return s.find(id); };
  // `edit_font` changes the records before they are serialised, so chunk sizes still agree with
  // them; `edit_file` damages the finished bytes. A case leaves the one it doesn't need empty.
  struct Case {
    const char* name;
    std::function<void(Font&)> edit_font;
    std::function<void(std::string&)> edit_file;
    const char* reason;
  };
  const Case cases[] = {
      {"cut short", {}, [](std::string& f) { f.resize(f.size() - 10); }, "RIFF size"},
      {"RIFF size off by one", {}, [](std::string& f) { f[4] = char(f[4] + 1); }, "RIFF size"},
      {"not sfbk", {}, [](std::string& f) { f[8] = 'x'; }, "not a SoundFont"},
      {"INFO list missing", {}, [&](std::string& f) { f[at(f, "INFO")] = 'X'; }, "in that order"},
      {"sample list without smpl",
       {},
       [&](std::string& f) { f[at(f, "smpl")] = 'X'; },
       "sample chunk"},
      {"sample chunk beyond its list",
       {},
       [&](std::string& f) { f[at(f, "smpl") + 5] = 0x7F; },
       "sample chunk"},
      {"list past the end",
       {},
       [&](std::string& f) { f[at(f, "pdta") - 2] = 0x7F; },
       "past the end"},
      {"shdr missing",
       [](Font& f) { f.edit_pdta = [](std::string& p) { p[p.find("shdr")] = 'X'; }; },
       {},
       "missing"},
      {"chunk of a huge size",
       [](Font& f) { f.edit_pdta = [](std::string& p) { p[p.find("pbag") + 7] = char(0xFF); }; },
       {},
       "wrong size"},
      {"chunk not a whole number of records",
       [](Font& f) {
         // The size grows from 20 to 22 and two bytes go in to match, so the chunks after it are
         // still found where expected and only the 4-byte record size is violated.
         f.edit_pdta = [](std::string& p) {
           const size_t c = p.find("pgen");
           p[c + 4] = char(p[c + 4] + 2);
           p.insert(c + 8, 2, '\0');
         };
       },
       {},
       "wrong size"},
      {"no presets",
       [](Font& f) {
         f.phdr = {{0, 0, 0}};
       },
       {},
       "no preset"},
      {"preset zones going back", [](Font& f) { f.phdr[2].bag = 0; }, {}, "out of order"},
      {"first preset's zones not at 0", [](Font& f) { f.phdr[0].bag = 1; }, {}, "out of order"},
      {"a zone more than the headers name",
       [](Font& f) {
         f.pbag.push_back({4, 0});
       },
       {},
       "zone count"},
      {"generator indices going back",
       [](Font& f) {
         f.pbag[2] = {0, 0};
       },
       {},
       "out of order"},
      {"generators fewer than the zones name",
       [](Font& f) { f.pgen.resize(3); },
       {},
       "count differs"},
      {"instrument reference out of range",
       [](Font& f) {
         // The instruments are 0 to 2; index 3 is the terminal record, which no zone may refer to.
         f.pgen[3] = {41, 3};
       },
       {},
       "instrument reference"},
      {"sample reference out of range",
       [](Font& f) {
         f.igen[1] = {53, 2};
       },
       {},
       "sample reference"},
      {"instrument zones going back", [](Font& f) { f.inst[2] = 0; }, {}, "out of order"},
      {"two presets of one bank and program",
       [](Font& f) { f.phdr[1].program = 0; },
       {},
       "two presets"},
  };
  std::string why;
  // The unedited font has to be accepted first, or the refusals below would not show that each
  // edit caused its own.
  ASSERT_TRUE(read(Font().bytes(), why)) << why;
  for (const Case& c : cases) {
    Font font;
    if (c.edit_font) c.edit_font(font);
    std::string bytes = font.bytes();
    if (c.edit_file) c.edit_file(bytes);
    // Cleared so that a reason left by the previous case can't satisfy the check below.
    why.clear();
    EXPECT_FALSE(read(bytes, why)) << c.name;
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.name << ": " << why;
  }
}

// The preset chosen, its instrument and that one's sample, renumbered from 0; the bytes
// before the preset data kept, the RIFF size the new file's.
TEST_F(Sf2Subset, CutsDownToTheChosenPresetsWithTheirInstrumentsAndSamples) {
  const std::string original = Font().bytes();
  std::string why;
  const auto sf2 = read(original, why);
  ASSERT_TRUE(sf2) << why;
  ASSERT_EQ(sf2->presets().size(), 3u);
  EXPECT_EQ(sf2->presets()[2].bank, 128);
  // One flag for each entry of `presets()`, in the same order; this keeps 0:5 alone.
  const Sf2File::Subset cut = sf2->subset({false, true, false});
  std::string file = original.substr(0, size_t(cut.prefix)) + cut.tail;
  EXPECT_EQ(cut.riff_size, file.size() - 8);
  // The prefix still carries the original's RIFF size in bytes 4 to 7. The new one goes in its
  // place, or `read` would refuse the file.
  for (int i = 0; i < 4; ++i) file[size_t(4 + i)] = char(cut.riff_size >> (8 * i) & 0xFF);
  EXPECT_EQ(file.substr(0, size_t(cut.prefix)).substr(8),
            original.substr(8, size_t(cut.prefix) - 8));

  const auto again = read(file, why);
  ASSERT_TRUE(again) << why;
  ASSERT_EQ(again->presets().size(), 1u);
  EXPECT_EQ(again->presets()[0].program, 5);
  // Splits a chunk of the tail into records of 16-bit words; `size` is the record's length in
  // bytes. Only the low half of the chunk size is read, enough for chunks this small.
  auto records = [&](const char* id, size_t size) {
    const size_t at = cut.tail.find(id);
    std::vector<std::vector<std::uint16_t>> out;
    const size_t n = get16(cut.tail, at + 4);
    for (size_t r = at + 8; r < at + 8 + n; r += size) {
      std::vector<std::uint16_t> rec;
      for (size_t w = 0; w < size; w += 2) rec.push_back(get16(cut.tail, r + w));
      out.push_back(rec);
    }
    return out;
  };
  using R = std::vector<std::vector<std::uint16_t>>;
  // Zones 1 and 2 of the original started at generators 1 and 2; less the one generator dropped
  // before them, they start at 0 and 1, and the terminal at 2.
  EXPECT_EQ(records("pbag", 4), (R{{0, 0}, {1, 0}, {2, 0}}));
  EXPECT_EQ(records("pgen", 4), (R{{17, 100}, {41, 0}, {0, 0}})) << "the instrument renumbered";
  EXPECT_EQ(records("ibag", 4), (R{{0, 0}, {1, 0}}));
  EXPECT_EQ(records("igen", 4), (R{{53, 0}, {0, 0}})) << "the sample renumbered";
  const auto shdr = records("shdr", 46);
  ASSERT_EQ(shdr.size(), 2u);
  // Word 10 is byte 20, just after the name: the low half of the start offset. It stays 100
  // because the sample data is kept whole.
  EXPECT_EQ(shdr[0][10], 100) << "sample 1's start, in the original sample data";
}

TEST(PresetNeeds, BanksTheBankSelectsSentCanMake) {
  PresetNeeds n;
  EXPECT_TRUE(n.may_select(0, 0));
  EXPECT_TRUE(n.may_select(128, 0)) << "the drum channel's bank";
  EXPECT_FALSE(n.may_select(0, 1));
  // The low four bits of the status byte are the channel. Program and bank halves arrive on
  // different channels here, yet the checks below expect them to combine freely.
  n.add_message(0xC3, 40, 0);
  n.add_message(0xB1, 0, 8);   // MSB 8
  n.add_message(0xB2, 32, 3);  // LSB 3
  n.add_message(0x93, 60, 0);  // a note: nothing
  EXPECT_TRUE(n.may_select(0, 40));
  EXPECT_TRUE(n.may_select(8, 40)) << "the MSB alone";
  EXPECT_TRUE(n.may_select(3, 40)) << "the LSB alone";
  EXPECT_TRUE(n.may_select(8 * 128 + 3, 40)) << "MSB and LSB";
  // 131 is MSB 1 and LSB 3. No MSB 1 was sent; it comes from bank 128, which is 1 * 128 + 0.
  EXPECT_TRUE(n.may_select(128 + 3, 40)) << "the drum bank's MSB with an LSB";
  EXPECT_FALSE(n.may_select(9, 40));
  EXPECT_FALSE(n.may_select(2 * 128, 40));
  // One past the highest bank two 7-bit halves can form, 127 * 128 + 127 = 16383.
  EXPECT_FALSE(n.may_select(16384, 40));
  PresetNeeds m;
  EXPECT_TRUE(n.covers(m));
  m.add(n);
  EXPECT_TRUE(m.covers(n) && n.covers(m));
  // An LSB that `n` never saw, so `m` now needs banks outside what `n` covers.
  m.add_message(0xB0, 32, 9);
  EXPECT_FALSE(n.covers(m));
}

}  // namespace
}  // namespace quba::audio
