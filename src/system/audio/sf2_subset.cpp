#include "system/audio/sf2_subset.h"

#include <algorithm>
#include <cstring>

namespace quba::audio {

void PresetNeeds::add_message(unsigned status, unsigned d1, unsigned d2) {
  switch (status & 0xF0) {
    case 0xC0: programs.set(d1 & 0x7F); break;
    case 0xB0:
      if (d1 == 0) bank_msb.set(d2 & 0x7F);
      if (d1 == 32) bank_lsb.set(d2 & 0x7F);
      break;
    default: break;
  }
}

void PresetNeeds::add(const PresetNeeds& other) {
  programs |= other.programs;
  bank_msb |= other.bank_msb;
  bank_lsb |= other.bank_lsb;
}

bool PresetNeeds::covers(const PresetNeeds& other) const {
  return (other.programs & ~programs).none() && (other.bank_msb & ~bank_msb).none() &&
         (other.bank_lsb & ~bank_lsb).none();
}

bool PresetNeeds::may_select(unsigned bank, unsigned program) const {
  if (program >= 128 || !programs[program] || bank >= 16384) return false;
  // The high part: an MSB sent, or 0 or 1 from the starting banks 0 and 128. The low
  // part: an LSB or an MSB sent (a whole bank number in the MSB-only and LSB-only modes),
  // or 0.
  const unsigned hi = bank >> 7, lo = bank & 0x7F;
  return (hi <= 1 || bank_msb[hi]) && (lo == 0 || bank_lsb[lo] || bank_msb[lo]);
}

namespace {

std::uint32_t le32(const unsigned char* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}
std::uint16_t le16(const unsigned char* p) { return std::uint16_t(p[0] | p[1] << 8); }
void put16(unsigned char* p, std::size_t v) {
  p[0] = static_cast<unsigned char>(v & 0xFF);
  p[1] = static_cast<unsigned char>(v >> 8 & 0xFF);
}
void append32(std::string& s, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
}

constexpr std::size_t kPhdr = 38, kBag = 4, kMod = 10, kGen = 4, kInst = 22, kShdr = 46;
constexpr std::uint16_t kGenInstrument = 41, kGenSampleId = 53;
// The preset data of real soundfonts is kilobytes to a few megabytes (its indices are 16
// bits); a larger one is loaded whole rather than read twice.
constexpr std::uint64_t kMaxPdta = 64ull << 20;

// The first generator of zone records [from, to) with `id`: the one FluidSynth's reader
// takes as the zone's instrument or sample (it ends the zone's generators there). Null
// when there is none.
const unsigned char* first_gen(const unsigned char* gens, std::size_t from, std::size_t to,
                               std::uint16_t id) {
  for (std::size_t g = from; g < to; ++g)
    if (le16(gens + g * kGen) == id) return gens + g * kGen;
  return nullptr;
}

}  // namespace

std::optional<Sf2File> Sf2File::read(const kernel::InputFile& file, std::string& why) {
  auto fail = [&](const char* reason) -> std::optional<Sf2File> {
    why = reason;
    return std::nullopt;
  };
  const std::uint64_t size = file.size();
  unsigned char h[12];
  // RIFF sfbk, then the INFO, sdta and pdta lists one after the other, as FluidSynth
  // reads them (it does not pad odd sizes). The RIFF size must be the file's.
  if (size < 12 || !file.read_at(0, h, 12)) return fail("shorter than a RIFF header");
  if (std::memcmp(h, "RIFF", 4) != 0 || std::memcmp(h + 8, "sfbk", 4) != 0)
    return fail("not a SoundFont 2 file");
  if (le32(h + 4) != size - 8) return fail("the RIFF size is not the file's");
  // A cut-down file can be a few bytes longer than the original (terminal records the
  // original left out): keep its size within the RIFF size's 32 bits.
  if (size > 0xFFFF0000u) return fail("too large");
  std::uint64_t at = 12;
  std::uint32_t list_size = 0;
  for (const char* type : {"INFO", "sdta", "pdta"}) {
    if (at + 12 > size || !file.read_at(at, h, 12)) return fail("a list header past the end");
    list_size = le32(h + 4);
    if (std::memcmp(h, "LIST", 4) != 0 || std::memcmp(h + 8, type, 4) != 0 || list_size < 4)
      return fail("the lists are not INFO, sdta, pdta in that order");
    if (at + 8 + list_size > size) return fail("a list runs past the end");
    if (type[0] == 's' && list_size > 4) {  // the sample chunk opens the sdta list
      if (list_size < 12 || !file.read_at(at + 12, h, 8) || std::memcmp(h, "smpl", 4) != 0 ||
          le32(h + 4) > list_size - 12)
        return fail("the sample list does not start with its sample chunk");
    }
    if (type[0] == 'p') break;
    at += 8 + list_size;
  }
  if (list_size - 4 > kMaxPdta) return fail("the preset data is too large");
  Sf2File f;
  f.pdta_at_ = at;
  f.pdta_.resize(list_size - 4);
  if (!file.read_at(at + 12, f.pdta_.data(), f.pdta_.size()))
    return fail("the preset data cannot be read");

  // The nine chunks in their order, each a whole number of records within the list.
  const auto* d = reinterpret_cast<const unsigned char*>(f.pdta_.data());
  std::size_t p = 0;
  struct Want {
    const char* id;
    std::size_t rec;
    Chunk* chunk;
  };
  for (const Want& w :
       {Want{"phdr", kPhdr, &f.phdr_}, Want{"pbag", kBag, &f.pbag_}, Want{"pmod", kMod, &f.pmod_},
        Want{"pgen", kGen, &f.pgen_}, Want{"inst", kInst, &f.inst_}, Want{"ibag", kBag, &f.ibag_},
        Want{"imod", kMod, &f.imod_}, Want{"igen", kGen, &f.igen_},
        Want{"shdr", kShdr, &f.shdr_}}) {
    if (f.pdta_.size() - p < 8 || std::memcmp(d + p, w.id, 4) != 0)
      return fail("a preset data chunk is missing");
    const std::uint32_t n = le32(d + p + 4);
    if (n > f.pdta_.size() - p - 8 || n % w.rec != 0)
      return fail("a preset data chunk has a wrong size");
    *w.chunk = Chunk{p + 8, n / w.rec};
    p += 8 + n;
  }

  // Headers -> bags -> generators and modulators: every index list starts at 0 and never
  // goes down, each chunk holds exactly the records its terminal index names (a terminal
  // record of the modulators and generators may be left out, as FluidSynth allows).
  // A file of no presets is loaded whole; a level of no zones (a cut-down file's
  // instruments when its presets use none) FluidSynth reads as such.
  auto check_level = [&](const Chunk& hdr, std::size_t hsize, std::size_t bag_field,
                         const Chunk& bag, const Chunk& mod, const Chunk& gen, const char* what,
                         std::size_t min_headers) -> bool {
    if (hdr.count < min_headers) {
      why = std::string("no ") + what;
      return false;
    }
    std::size_t prev = 0;
    for (std::size_t i = 0; i < hdr.count; ++i) {
      const std::size_t b = le16(f.rec(hdr, i, hsize) + bag_field);
      if (b < prev || (i == 0 && b != 0)) {
        why = std::string(what) + " zone indices out of order";
        return false;
      }
      prev = b;
    }
    if (bag.count != prev + 1) {
      why = std::string(what) + " zone count differs from its headers";
      return false;
    }
    std::size_t pg = 0, pm = 0;
    for (std::size_t z = 0; z < bag.count; ++z) {
      const std::size_t g = le16(f.rec(bag, z, kBag)), m = le16(f.rec(bag, z, kBag) + 2);
      if (g < pg || m < pm || (z == 0 && (g != 0 || m != 0))) {
        why = std::string(what) + " generator or modulator indices out of order";
        return false;
      }
      pg = g;
      pm = m;
    }
    if ((gen.count != pg && gen.count != pg + 1) || (mod.count != pm && mod.count != pm + 1)) {
      why = std::string(what) + " generator or modulator count differs from its zones";
      return false;
    }
    return true;
  };
  if (!check_level(f.phdr_, kPhdr, 24, f.pbag_, f.pmod_, f.pgen_, "preset", 2)) return std::nullopt;
  if (!check_level(f.inst_, kInst, 20, f.ibag_, f.imod_, f.igen_, "instrument", 1))
    return std::nullopt;
  if (f.shdr_.count < 1) return fail("no sample headers");

  // Every reference in range, in the whole file: FluidSynth refuses the file otherwise.
  const std::size_t instruments = f.inst_.count - 1, samples = f.shdr_.count - 1;
  const unsigned char* pgens = f.rec(f.pgen_, 0, kGen);
  for (std::size_t z = 0; z + 1 < f.pbag_.count; ++z) {
    const auto* g = first_gen(pgens, le16(f.rec(f.pbag_, z, kBag)),
                              le16(f.rec(f.pbag_, z + 1, kBag)), kGenInstrument);
    if (g && le16(g + 2) >= instruments) return fail("an instrument reference out of range");
  }
  const unsigned char* igens = f.rec(f.igen_, 0, kGen);
  for (std::size_t z = 0; z + 1 < f.ibag_.count; ++z) {
    const auto* g = first_gen(igens, le16(f.rec(f.ibag_, z, kBag)),
                              le16(f.rec(f.ibag_, z + 1, kBag)), kGenSampleId);
    if (g && le16(g + 2) >= samples) return fail("a sample reference out of range");
  }

  // Presets, each bank and program once: of two alike, which one FluidSynth plays depends
  // on the order its sort leaves them in, which would differ in a cut-down file.
  std::vector<std::uint32_t> keys;
  for (std::size_t i = 0; i + 1 < f.phdr_.count; ++i) {
    const unsigned char* r = f.rec(f.phdr_, i, kPhdr);
    f.presets_.push_back({le16(r + 22), le16(r + 20)});
    keys.push_back(std::uint32_t(le16(r + 22)) << 16 | le16(r + 20));
  }
  std::sort(keys.begin(), keys.end());
  if (std::adjacent_find(keys.begin(), keys.end()) != keys.end())
    return fail("two presets with one bank and program");
  return f;
}

Sf2File::Subset Sf2File::subset(const std::vector<bool>& chosen) const {
  const unsigned char* pgens = rec(pgen_, 0, kGen);
  const unsigned char* igens = rec(igen_, 0, kGen);
  auto bag_gen = [&](const Chunk& bag, std::size_t z) -> std::size_t {
    return le16(rec(bag, z, kBag));
  };
  auto bag_mod = [&](const Chunk& bag, std::size_t z) -> std::size_t {
    return le16(rec(bag, z, kBag) + 2);
  };
  auto preset_bag = [&](std::size_t i) -> std::size_t { return le16(rec(phdr_, i, kPhdr) + 24); };
  auto inst_bag = [&](std::size_t i) -> std::size_t { return le16(rec(inst_, i, kInst) + 20); };

  // The instruments the chosen presets' zones use, and the samples those use, each given
  // its new number in the order of the file.
  constexpr std::size_t kUnused = SIZE_MAX;
  std::vector<std::size_t> new_inst(inst_.count - 1, kUnused), new_sample(shdr_.count - 1, kUnused);
  for (std::size_t i = 0; i + 1 < phdr_.count; ++i) {
    if (i >= chosen.size() || !chosen[i]) continue;
    for (std::size_t z = preset_bag(i); z < preset_bag(i + 1); ++z)
      if (const auto* g =
              first_gen(pgens, bag_gen(pbag_, z), bag_gen(pbag_, z + 1), kGenInstrument))
        new_inst[le16(g + 2)] = 0;
  }
  std::size_t n = 0;
  for (auto& v : new_inst) {
    if (v == kUnused) continue;
    v = n++;
  }
  for (std::size_t k = 0; k < new_inst.size(); ++k) {
    if (new_inst[k] == kUnused) continue;
    for (std::size_t z = inst_bag(k); z < inst_bag(k + 1); ++z)
      if (const auto* g = first_gen(igens, bag_gen(ibag_, z), bag_gen(ibag_, z + 1), kGenSampleId))
        new_sample[le16(g + 2)] = 0;
  }
  n = 0;
  for (auto& v : new_sample) {
    if (v == kUnused) continue;
    v = n++;
  }

  std::string hdr, bag, mod, gen;  // one level's four chunks
  std::string out;
  auto chunk = [&](const char* id, const std::string& body) {
    out.append(id, 4);
    append32(out, std::uint32_t(body.size()));
    out += body;
  };
  auto append_rec = [](std::string& s, const unsigned char* r, std::size_t size) {
    s.append(reinterpret_cast<const char*>(r), size);
    return reinterpret_cast<unsigned char*>(s.data() + s.size() - size);
  };
  // One level: the headers kept (`keep(i)`), their zones with the generator `ref_id`
  // renumbered by `renumber`, and the terminal records.
  auto level = [&](const Chunk& h, std::size_t hsize, std::size_t bag_field, const Chunk& b,
                   const Chunk& m, const unsigned char* gens, auto keep, auto header_bag,
                   std::uint16_t ref_id, const std::vector<std::size_t>& renumber) {
    hdr.clear();
    bag.clear();
    mod.clear();
    gen.clear();
    std::size_t zones = 0;
    auto zone_rec = [&] {
      unsigned char r[kBag];
      put16(r, gen.size() / kGen);
      put16(r + 2, mod.size() / kMod);
      bag.append(reinterpret_cast<const char*>(r), kBag);
    };
    for (std::size_t i = 0; i + 1 < h.count; ++i) {
      if (!keep(i)) continue;
      put16(append_rec(hdr, rec(h, i, hsize), hsize) + bag_field, zones);
      for (std::size_t z = header_bag(i); z < header_bag(i + 1); ++z, ++zones) {
        zone_rec();
        for (std::size_t k = bag_mod(b, z); k < bag_mod(b, z + 1); ++k)
          append_rec(mod, rec(m, k, kMod), kMod);
        const auto* ref = first_gen(gens, bag_gen(b, z), bag_gen(b, z + 1), ref_id);
        for (std::size_t g = bag_gen(b, z); g < bag_gen(b, z + 1); ++g) {
          unsigned char* r = append_rec(gen, gens + g * kGen, kGen);
          if (gens + g * kGen == ref) put16(r + 2, renumber[le16(ref + 2)]);
        }
      }
    }
    put16(append_rec(hdr, rec(h, h.count - 1, hsize), hsize) + bag_field, zones);
    zone_rec();
    mod.append(kMod, '\0');
    gen.append(kGen, '\0');
  };

  out = "LIST";
  append32(out, 0);  // set below
  out += "pdta";
  level(
      phdr_, kPhdr, 24, pbag_, pmod_, pgens,
      [&](std::size_t i) { return i < chosen.size() && chosen[i]; }, preset_bag, kGenInstrument,
      new_inst);
  chunk("phdr", hdr);
  chunk("pbag", bag);
  chunk("pmod", mod);
  chunk("pgen", gen);
  level(
      inst_, kInst, 20, ibag_, imod_, igens, [&](std::size_t i) { return new_inst[i] != kUnused; },
      inst_bag, kGenSampleId, new_sample);
  chunk("inst", hdr);
  chunk("ibag", bag);
  chunk("imod", mod);
  chunk("igen", gen);
  hdr.clear();
  for (std::size_t s = 0; s < new_sample.size(); ++s)
    if (new_sample[s] != kUnused) append_rec(hdr, rec(shdr_, s, kShdr), kShdr);
  append_rec(hdr, rec(shdr_, shdr_.count - 1, kShdr), kShdr);
  chunk("shdr", hdr);
  const std::uint32_t list = std::uint32_t(out.size() - 8);
  for (int i = 0; i < 4; ++i) out[std::size_t(4 + i)] = static_cast<char>(list >> (8 * i) & 0xFF);

  Subset s;
  s.prefix = pdta_at_;
  s.riff_size = std::uint32_t(pdta_at_ + out.size() - 8);
  s.tail = std::move(out);
  return s;
}

}  // namespace quba::audio
