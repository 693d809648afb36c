// When SDL's probe may leave PulseAudio out, when the sound card's output may go without
// SDL, and when a D-Bus client may be told there is no session bus: only when no server
// or device could answer or be started, whatever the way a client would find one.
#include "system/audio/sound_servers.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace quba::audio {
namespace {

// A pretend machine held in three maps, so the lookups can be tested without touching the real
// environment or disk. Each test first shows that the unchanged machine gives true, then applies
// one change per row of a table and expects false. The three query methods build a new lookup on
// every call, so edits made to the maps beforehand are seen.
struct Machine {
  // The runtime folder has to be here: removing it alone turns all three answers to false. The
  // display ":0" is local and counts for nothing, while "host:10.0" in a case below does.
  std::map<std::string, std::string> env{{"HOME", "/home/u"}, {"XDG_RUNTIME_DIR", "/run/user/1000"},
                                         {"PATH", "/usr/local/bin:/usr/bin"}, {"DISPLAY", ":0"}};
  // Things that merely exist, such as sockets and programs: reading one gives nullopt and no
  // listing shows it.
  std::set<std::string> paths;
  // Path to text. An entry here exists, can be read and is listed, so device nodes found by
  // listing go here with empty text.
  std::map<std::string, std::string> files;

  ServerLookup lookup() const {
    // The callbacks capture this, so the lookup must not outlive the Machine or be kept across a
    // copy of it.
    ServerLookup l;
    l.getenv = [this](const char* name) -> const char* {
      auto it = env.find(name);
      // Unset gives null and set but empty gives "", a difference the cases with an empty
      // SDL_AUDIODRIVER and an empty bus address depend on. The pointer is into the map's own
      // string, so it lasts only while that entry is unchanged.
      return it == env.end() ? nullptr : it->second.c_str();
    };
    l.exists = [this](const std::string& p) { return paths.count(p) > 0 || files.count(p) > 0; };
    l.read = [this](const std::string& p) -> std::optional<std::string> {
      auto it = files.find(p);
      if (it == files.end()) return std::nullopt;
      return it->second;
    };
    l.list = [this](const std::string& dir) {
      std::vector<std::string> names;
      // A plain prefix match, so deeper files come back too: listing "/dev" on a machine holding
      // "/dev/snd/pcmC0D0c" gives "snd/pcmC0D0c". A folder with no files gives an empty list, not
      // an error.
      for (const auto& [p, text] : files)
        if (p.rfind(dir + "/", 0) == 0) names.push_back(p.substr(dir.size() + 1));
      return names;
    };
    return l;
  }
  bool absent() const { return pulse_plainly_absent(lookup()); }
  bool bus_absent() const { return session_bus_plainly_absent(lookup()); }
  bool output_absent() const { return sound_output_plainly_absent(lookup()); }
};

// A machine that differs from the bare one in one way.
struct Case {
  const char* what;
  // A plain function pointer, so the lambdas can capture nothing and can change only the Machine
  // they are given.
  void (*change)(Machine&);
};

TEST(PulsePlainlyAbsent, OnlyWhenNoServerCanBeFoundOrStarted) {
  // The control for the table: if the bare machine were not absent, every EXPECT_FALSE below would
  // pass without proving anything.
  EXPECT_TRUE(Machine{}.absent()) << "nothing of PulseAudio on the machine";

  const Case present[] = {
      {"PULSE_SERVER", [](Machine& m) { m.env["PULSE_SERVER"] = "tcp:host"; }},
      {"the user's socket", [](Machine& m) { m.paths.insert("/run/user/1000/pulse/native"); }},
      {"PULSE_RUNTIME_PATH's socket",
       [](Machine& m) {
         // The socket sits directly in this folder, without the "pulse" step used under
         // XDG_RUNTIME_DIR.
         m.env["PULSE_RUNTIME_PATH"] = "/tmp/p";
         m.paths.insert("/tmp/p/native");
       }},
      {"the system-wide socket", [](Machine& m) { m.paths.insert("/run/pulse/native"); }},
      {"a daemon on the PATH", [](Machine& m) { m.paths.insert("/usr/local/bin/pulseaudio"); }},
      {"the daemon where the client starts it", [](Machine& m) {
         // The default PATH holds /usr/bin, so without this the daemon would be found by the PATH
         // search and the fixed location would go untested.
         m.env["PATH"] = "/bin";
         m.paths.insert("/usr/bin/pulseaudio");
       }},
      {"client.conf naming a server",
       [](Machine& m) { m.files["/etc/pulse/client.conf"] = "; x\n  default-server = tcp:h\n"; }},
      {"the user's client.conf", [](Machine& m) { m.files["/home/u/.config/pulse/client.conf"] = "default-server=h"; }},
      {"a drop-in naming a server",
       [](Machine& m) { m.files["/etc/pulse/client.conf.d/50-remote.conf"] = "default-server = h\n"; }},
      {"a display on another machine", [](Machine& m) { m.env["DISPLAY"] = "host:10.0"; }},
      {"no runtime folder to look in", [](Machine& m) { m.env.erase("XDG_RUNTIME_DIR"); }},
  };
  for (const Case& c : present) {
    // A fresh machine each time, as a change left over from an earlier row would hide a row that
    // has no effect.
    Machine m;
    c.change(m);
    EXPECT_FALSE(m.absent()) << c.what;
  }

  Machine commented;
  commented.files["/etc/pulse/client.conf"] = "; default-server = tcp:h\n# default-server = x\nautospawn = no\n";
  // The text would name a server, as it does in 50-remote.conf above; only the ".bak" ending rules
  // it out.
  commented.files["/etc/pulse/client.conf.d/01-x.conf.bak"] = "default-server = h\n";
  EXPECT_TRUE(commented.absent()) << "comments and files that are no drop-ins name no server";
}

TEST(SoundOutputPlainlyAbsent, OnlyWhenSdlWouldFindNothingToPlayOn) {
  Machine bare;
  bare.files["/dev/snd/controlC0"] = "";  // a mixer is no playback device
  bare.files["/dev/snd/pcmC0D0c"] = "";   // nor is a capture device
  bare.files["/dev/null"] = "";
  EXPECT_TRUE(bare.output_absent()) << "no card and no server";

  const Case present[] = {
      {"SDL_AUDIODRIVER, even empty", [](Machine& m) { m.env["SDL_AUDIODRIVER"] = ""; }},
      {"a PulseAudio socket", [](Machine& m) { m.paths.insert("/run/user/1000/pulse/native"); }},
      {"a PipeWire socket", [](Machine& m) { m.paths.insert("/run/user/1000/pipewire-0"); }},
      {"a PipeWire remote", [](Machine& m) { m.env["PIPEWIRE_REMOTE"] = "pw"; }},
      {"an ALSA playback device", [](Machine& m) { m.files["/dev/snd/pcmC1D3p"] = ""; }},
      {"ALSA_CONFIG_PATH", [](Machine& m) { m.env["ALSA_CONFIG_PATH"] = "/x.conf"; }},
      {"the system's ALSA configuration", [](Machine& m) { m.paths.insert("/etc/asound.conf"); }},
      {"the user's ALSA configuration", [](Machine& m) { m.paths.insert("/home/u/.asoundrc"); }},
      {"the user's ALSA configuration in the config folder",
       [](Machine& m) { m.paths.insert("/home/u/.config/alsa/asoundrc"); }},
      {"an ALSA drop-in",
       [](Machine& m) { m.files["/etc/alsa/conf.d/99-pipewire-default.conf"] = ""; }},
      {"an ALSA drop-in of the library",
       [](Machine& m) { m.files["/usr/share/alsa/alsa.conf.d/pulse.conf"] = ""; }},
      {"a sndio device named", [](Machine& m) { m.env["AUDIODEVICE"] = "snd/0"; }},
      {"a sndio server", [](Machine& m) { m.paths.insert("/tmp/sndio"); }},
      {"an OSS device named", [](Machine& m) { m.env["AUDIODEV"] = "/dev/x"; }},
      {"an OSS device", [](Machine& m) { m.files["/dev/dsp1"] = ""; }},
      {"the OSS audio device", [](Machine& m) { m.paths.insert("/dev/audio"); }},
      {"no runtime folder to look in", [](Machine& m) { m.env.erase("XDG_RUNTIME_DIR"); }},
  };
  for (const Case& c : present) {
    // Starting from bare keeps the mixer and capture nodes in place, so the playback row differs
    // from them only by its own node.
    Machine m = bare;
    c.change(m);
    EXPECT_FALSE(m.output_absent()) << c.what;
  }
}

TEST(SessionBusPlainlyAbsent, OnlyWhenNoBusCanBeFoundOrLaunched) {
  EXPECT_TRUE(Machine{}.bus_absent()) << "no bus and no launcher";

  const Case present[] = {
      {"an address", [](Machine& m) { m.env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=/tmp/b"; }},
      {"an empty address, which the client takes as it is",
       [](Machine& m) { m.env["DBUS_SESSION_BUS_ADDRESS"] = ""; }},
      {"the user's bus socket", [](Machine& m) { m.paths.insert("/run/user/1000/bus"); }},
      {"a launcher on the PATH", [](Machine& m) { m.paths.insert("/usr/local/bin/dbus-launch"); }},
      {"the launcher in the client's own folder", [](Machine& m) {
         // Takes /usr/bin off the PATH, so only the client's own folder can lead to the launcher.
         m.env["PATH"] = "/bin";
         m.paths.insert("/usr/bin/dbus-launch");
       }},
      {"no runtime folder to look in", [](Machine& m) { m.env.erase("XDG_RUNTIME_DIR"); }},
  };
  for (const Case& c : present) {
    Machine m;
    c.change(m);
    EXPECT_FALSE(m.bus_absent()) << c.what;
  }
}

}  // namespace
}  // namespace quba::audio
