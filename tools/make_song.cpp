// Writes the default song: an up-tempo tune in C major at 140 beats a minute, a Standard
// MIDI File of format 1 with 17 tracks (a conductor track and one track per MIDI
// channel) at 480 ticks per quarter note, about 70 seconds long.
//
// Form: intro (4 bars), verse (8), bridge (8), verse with a counter line (8), chorus
// (8), outro (4). Lead melody, bass, electric-piano comping, strings, vibraphone
// arpeggios, guitar off-beats, brass stabs, bells and choir in the chorus, and drums.
// Usage: make_song OUT.mid
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int kPpq = 480;
constexpr int kBar = 4 * kPpq;
constexpr int kTempo = 428571;  // microseconds per quarter note: 140 bpm

struct Event {
  int tick;
  int order;  // at one tick: note offs (0) before controls (1) before note ons (2)
  std::vector<uint8_t> bytes;
};

class Track {
 public:
  explicit Track(std::string name) : name_(std::move(name)) {}
  void raw(int tick, int order, std::vector<uint8_t> bytes) { events_.push_back({tick, order, std::move(bytes)}); }
  void note(int ch, int tick, int len, int key, int vel) {
    vel = std::clamp(vel, 1, 127);
    raw(tick, 2, {uint8_t(0x90 | ch), uint8_t(key), uint8_t(vel)});
    raw(tick + len, 0, {uint8_t(0x80 | ch), uint8_t(key), 64});
  }
  void cc(int ch, int tick, int number, int value) { raw(tick, 1, {uint8_t(0xB0 | ch), uint8_t(number), uint8_t(value)}); }
  void program(int ch, int tick, int number) { raw(tick, 1, {uint8_t(0xC0 | ch), uint8_t(number)}); }
  void meta(int tick, int type, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> b{0xFF, uint8_t(type)};
    append_varlen(b, uint32_t(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    raw(tick, 1, b);
  }

  std::vector<uint8_t> chunk(int end_tick) const {
    std::vector<Event> ev = events_;
    std::stable_sort(ev.begin(), ev.end(), [](const Event& a, const Event& b) {
      return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
    });
    std::vector<uint8_t> body;
    auto put = [&](int delta, const std::vector<uint8_t>& bytes) {
      append_varlen(body, uint32_t(delta));
      body.insert(body.end(), bytes.begin(), bytes.end());
    };
    std::vector<uint8_t> name{0xFF, 0x03};
    append_varlen(name, uint32_t(name_.size()));
    name.insert(name.end(), name_.begin(), name_.end());
    put(0, name);
    int at = 0;
    for (const Event& e : ev) {
      put(e.tick - at, e.bytes);
      at = e.tick;
    }
    put(std::max(0, end_tick - at), {0xFF, 0x2F, 0x00});
    std::vector<uint8_t> out{'M', 'T', 'r', 'k'};
    for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(body.size() >> s));
    out.insert(out.end(), body.begin(), body.end());
    return out;
  }
  int last_tick() const {
    int t = 0;
    for (const Event& e : events_) t = std::max(t, e.tick);
    return t;
  }

 private:
  static void append_varlen(std::vector<uint8_t>& b, uint32_t v) {
    uint8_t tmp[5];
    int n = 0;
    do {
      tmp[n++] = uint8_t(v & 0x7F);
      v >>= 7;
    } while (v);
    while (n--) b.push_back(uint8_t(tmp[n] | (n ? 0x80 : 0)));
  }
  std::string name_;
  std::vector<Event> events_;
};

// "E5" -> 76 (C4 is middle C, 60).
int key_of(const std::string& name) {
  static const std::map<char, int> base{{'C', 0}, {'D', 2}, {'E', 4}, {'F', 5}, {'G', 7}, {'A', 9}, {'B', 11}};
  size_t i = 0;
  int k = base.at(name[i++]);
  if (name[i] == '#') k += 1, ++i;
  if (name[i] == 'b') k -= 1, ++i;
  return 12 * (std::stoi(name.substr(i)) + 1) + k;
}

// A phrase: "E5:4 G5:8 r:4. ..." (4 quarter, 8 eighth, 2 half, 1 whole, a dot adds half).
// Calls `play` for each note; returns the phrase's length, which must be whole bars.
template <typename F>
int phrase(const std::string& text, int start, F play) {
  std::istringstream in(text);
  std::string item;
  int at = start;
  while (in >> item) {
    const size_t colon = item.find(':');
    std::string value = item.substr(colon + 1);
    const bool dotted = value.back() == '.';
    if (dotted) value.pop_back();
    int len = 4 * kPpq / std::stoi(value);
    if (dotted) len += len / 2;
    const std::string pitch = item.substr(0, colon);
    if (pitch != "r") play(at, len, key_of(pitch));
    at += len;
  }
  if ((at - start) % kBar != 0) throw std::logic_error("phrase is not whole bars: " + text);
  return at - start;
}

struct Chord {
  int root;               // bass key (octave 2)
  std::vector<int> tones;  // triad around middle C
};

Chord chord(const std::string& name) {
  static const std::map<std::string, Chord> table{
      {"C", {36, {60, 64, 67}}}, {"Am", {45, {57, 60, 64}}}, {"F", {41, {57, 60, 65}}},
      {"G", {43, {59, 62, 67}}}, {"Em", {40, {59, 64, 67}}}, {"Dm", {38, {57, 62, 65}}}};
  return table.at(name);
}

// A small deterministic wobble of velocities, so repeated notes do not sound stamped.
int wobble(int tick, int salt) {
  uint32_t h = uint32_t(tick) * 2654435761u ^ uint32_t(salt) * 40503u;
  h ^= h >> 13;
  return int(h % 9) - 4;
}

const char* const kVerse[] = {
    "E5:4 G5:8 E5:8 D5:4 C5:4", "E5:8 E5:8 A5:4 G5:4 E5:4", "F5:4 A5:8 F5:8 E5:4 C5:4", "D5:8 D5:8 G5:4 F5:4 D5:4",
    "E5:4 G5:8 C6:8 B5:4 G5:4", "A5:4 E5:8 A5:8 C6:4 B5:4", "A5:4 F5:8 A5:8 G5:4 F5:4", "D5:4 E5:8 F5:8 G5:2"};
const char* const kBridge[] = {
    "A5:8 G5:8 F5:8 G5:8 A5:4 C6:4", "B5:8 A5:8 G5:8 A5:8 B5:4 D6:4", "E6:4. D6:8 B5:4 G5:4", "C6:8 B5:8 A5:8 G5:8 A5:2",
    "A5:8 G5:8 F5:8 G5:8 A5:4 F5:4", "G5:8 F5:8 E5:8 F5:8 G5:4 B5:4", "C6:4 G5:4 E5:4 G5:4",    "C6:2 r:2"};
const char* const kChorus[] = {
    "C6:4 A5:4 C6:8 D6:8 C6:4", "B5:4 G5:4 B5:8 C6:8 D6:4", "E6:4. D6:8 C6:4 G5:4", "A5:4 C6:4 E6:2",
    "F6:4 E6:8 D6:8 C6:4 A5:4", "D6:4 C6:8 B5:8 D6:4 G5:4", "C6:4 E6:4 G6:4 E6:4", "C6:2. r:4"};
// The counter line of the second verse, under the melody.
const char* const kCounter[] = {"G4:2 C5:2", "C5:2 E5:2", "C5:2 A4:2", "B4:2 D5:2",
                                "G4:2 E5:2", "E5:2 C5:2", "C5:2 F5:2", "B4:1"};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: make_song OUT.mid\n", stderr);
    return 2;
  }
  enum Ch { kLead, kBass, kKeys, kStrings, kVibes, kGuitar, kBrass, kBells, kChoir, kDrums, kCounterCh };
  std::vector<Track> tracks;
  tracks.emplace_back("Tempo");
  const char* names[16] = {"Lead", "Bass", "Keys", "Strings", "Vibes", "Guitar", "Brass", "Bells",
                           "Choir", "Drums", "Counter", "Spare 12", "Spare 13", "Spare 14", "Spare 15", "Spare 16"};
  for (const char* n : names) tracks.emplace_back(n);
  Track& conductor = tracks[0];
  conductor.meta(0, 0x51, {uint8_t(kTempo >> 16), uint8_t(kTempo >> 8), uint8_t(kTempo)});
  conductor.meta(0, 0x58, {4, 2, 24, 8});
  conductor.meta(0, 0x59, {0, 0});
  auto t = [&](int ch) -> Track& { return tracks[size_t(ch) + 1]; };

  // Sounds, levels, places in the stereo field, some room.
  const int programs[16] = {80, 33, 4, 48, 11, 27, 61, 9, 52, 0, 73, 0, 0, 0, 0, 0};
  const int volumes[16] = {92, 104, 76, 64, 70, 58, 80, 56, 60, 100, 70, 0, 0, 0, 0, 0};
  const int pans[16] = {64, 64, 44, 84, 92, 30, 54, 100, 70, 64, 36, 64, 64, 64, 64, 64};
  for (int ch = 0; ch < 16; ++ch) {
    if (ch != kDrums) t(ch).program(ch, 0, programs[ch]);
    t(ch).cc(ch, 0, 7, volumes[ch]);
    t(ch).cc(ch, 0, 10, pans[ch]);
    t(ch).cc(ch, 0, 91, ch == kDrums ? 30 : 50);
  }

  // Sections: name, bars, chords per bar.
  struct Section {
    const char* name;
    std::vector<std::string> chords;
  };
  const std::vector<std::string> verse_chords{"C", "Am", "F", "G", "C", "Am", "F", "G"};
  const std::vector<Section> form{
      {"intro", {"C", "Am", "F", "G"}},
      {"verse", verse_chords},
      {"bridge", {"F", "G", "Em", "Am", "F", "G", "C", "C"}},
      {"verse2", verse_chords},
      {"chorus", {"F", "G", "C", "Am", "F", "G", "C", "C"}},
      {"outro", {"C", "F", "G", "C"}},
  };

  int bar_tick = 0;
  for (const Section& s : form) {
    const std::string name = s.name;
    const bool chorus = name == "chorus", outro = name == "outro", intro = name == "intro";
    const int bars = int(s.chords.size());
    for (int b = 0; b < bars; ++b) {
      const int at = bar_tick + b * kBar;
      const Chord c = chord(s.chords[size_t(b)]);
      const bool last_bar = b == bars - 1;
      const bool final_bar = outro && last_bar;

      // Melody.
      if (name == "verse" || name == "verse2") {
        phrase(kVerse[b], at, [&](int tk, int len, int key) { t(kLead).note(kLead, tk, len - 30, key, 96 + wobble(tk, 1)); });
      } else if (name == "bridge") {
        phrase(kBridge[b], at, [&](int tk, int len, int key) { t(kLead).note(kLead, tk, len - 30, key, 92 + wobble(tk, 1)); });
      } else if (chorus) {
        phrase(kChorus[b], at, [&](int tk, int len, int key) {
          t(kLead).note(kLead, tk, len - 30, key, 104 + wobble(tk, 1));
          t(kBells).note(kBells, tk, len - 30, key + 12, 70 + wobble(tk, 2));
        });
      }
      if (name == "verse2") {
        phrase(kCounter[b], at, [&](int tk, int len, int key) { t(kCounterCh).note(kCounterCh, tk, len - 40, key, 72); });
      }

      // Bass: driving eighths, root, octave and fifth.
      if (final_bar) {
        t(kBass).note(kBass, at, kBar, c.root, 108);
      } else {
        const int pattern[8] = {0, 0, 12, 0, 7, 0, 12, 7};
        for (int e = 0; e < 8; ++e) {
          const int tk = at + e * kPpq / 2;
          t(kBass).note(kBass, tk, kPpq / 2 - 40, c.root + pattern[e], (e % 2 ? 88 : 104) + wobble(tk, 3));
        }
      }

      // Electric piano: syncopated comping (1, and of 2, 4).
      const int comp[3][2] = {{0, kPpq}, {kPpq * 3 / 2, kPpq / 2}, {kPpq * 3, kPpq}};
      for (const auto& hit : comp) {
        if (final_bar && hit[0] > 0) break;
        for (int key : c.tones) t(kKeys).note(kKeys, at + hit[0], final_bar ? kBar : hit[1] - 20, key, 74 + wobble(at + hit[0], key));
      }

      // Strings: whole-bar chords outside the intro.
      if (!intro) {
        for (int key : c.tones) t(kStrings).note(kStrings, at, kBar - 10, key - 12, 60);
      }

      // Vibraphone arpeggios in the second verse and the chorus.
      if (name == "verse2" || chorus) {
        const int up[8] = {0, 1, 2, 3, 2, 1, 0, 1};
        for (int e = 0; e < 8; ++e) {
          const int idx = up[e];
          const int key = idx < 3 ? c.tones[size_t(idx)] + 12 : c.tones[0] + 24;
          const int tk = at + e * kPpq / 2;
          t(kVibes).note(kVibes, tk, kPpq / 2, key, 64 + wobble(tk, 4));
        }
      }

      // Guitar off-beats in the verses.
      if (name == "verse" || name == "verse2") {
        for (int beat = 0; beat < 4; ++beat) {
          const int tk = at + beat * kPpq + kPpq / 2;
          for (int key : c.tones) t(kGuitar).note(kGuitar, tk, kPpq / 4, key, 62 + wobble(tk, 5));
        }
      }

      // Brass stabs at the chorus's phrase starts and on the last chord.
      if ((chorus && b % 4 == 0) || final_bar) {
        for (int key : c.tones) t(kBrass).note(kBrass, at, final_bar ? kBar : kPpq, key, 96);
      }

      // Choir in the chorus.
      if (chorus) {
        for (int key : c.tones) t(kChoir).note(kChoir, at, kBar - 10, key, 58);
      }

      // Drums: kick, snare, hats; a crash at each section's start; a fill at its end.
      Track& d = t(kDrums);
      if (b == 0) d.note(kDrums, at, kPpq, 49, 100);
      if (final_bar) {
        d.note(kDrums, at, kPpq, 36, 120);
        d.note(kDrums, at, kPpq, 49, 110);
        continue;
      }
      for (int beat = 0; beat < 4; ++beat) {
        const int tk = at + beat * kPpq;
        if (beat == 0 || beat == 2) d.note(kDrums, tk, kPpq / 2, 36, 112 + wobble(tk, 6));
        if (beat == 2 && b % 2 == 1) d.note(kDrums, tk + kPpq / 2, kPpq / 2, 36, 96);
        if ((beat == 1 || beat == 3) && !(last_bar && beat == 3)) d.note(kDrums, tk, kPpq / 2, 38, 104 + wobble(tk, 7));
        for (int h = 0; h < 2; ++h) {
          const int ht = tk + h * kPpq / 2;
          const bool open = beat == 3 && h == 1 && b % 2 == 1;
          d.note(kDrums, ht, kPpq / 4, open ? 46 : 42, (h ? 70 : 86) + wobble(ht, 8));
        }
      }
      if (last_bar) {  // snare fill on beat 4: four sixteenths
        for (int i = 0; i < 4; ++i) d.note(kDrums, at + 3 * kPpq + i * kPpq / 4, kPpq / 4, 38, 80 + 10 * i);
      }
    }
    bar_tick += bars * kBar;
  }

  // Every track ends one bar after the last chord starts ringing, at the same tick.
  int end_tick = 0;
  for (const Track& tr : tracks) end_tick = std::max(end_tick, tr.last_tick());
  end_tick += kPpq;

  std::vector<uint8_t> file{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, uint8_t(tracks.size()), uint8_t(kPpq >> 8), uint8_t(kPpq & 0xFF)};
  for (const Track& tr : tracks) {
    const auto c = tr.chunk(end_tick);
    file.insert(file.end(), c.begin(), c.end());
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  if (!out) {
    std::perror(argv[1]);
    return 1;
  }
  std::printf("%s: %zu bytes, %zu tracks, %d ticks (%.1f s)\n", argv[1], file.size(), tracks.size(), end_tick,
              double(end_tick) / kPpq * kTempo / 1e6);
  return 0;
}
