#include "system/audio/sound_servers.h"

#include <cstdlib>
#include <sstream>
#include <vector>

#include "system/kernel/files.h"

namespace quba::audio {
namespace {

// A line "default-server = ..." that is not commented out.
bool NamesServer(const std::string& conf) {
  std::istringstream lines(conf);
  std::string line;
  while (std::getline(lines, line)) {
    const auto start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#' || line[start] == ';') continue;
    if (line.compare(start, 14, "default-server") == 0) return true;
  }
  return false;
}

// A display on this machine: ":N", "unix:N" or a socket path.
bool LocalDisplay(const char* display) {
  const std::string d = display;
  return d.empty() || d[0] == ':' || d[0] == '/' || d.rfind("unix:", 0) == 0;
}

// A program of that name in one of the PATH's folders (an empty entry is the current one).
bool OnPath(const ServerLookup& lookup, const std::string& path, const char* program) {
  std::size_t from = 0;
  while (from <= path.size()) {
    std::size_t to = path.find(':', from);
    if (to == std::string::npos) to = path.size();
    const std::string dir = to > from ? path.substr(from, to - from) : ".";
    if (lookup.exists(dir + "/" + program)) return true;
    from = to + 1;
  }
  return false;
}

}  // namespace

bool pulse_plainly_absent(const ServerLookup& lookup) {
  auto env = [&](const char* name) -> std::string {
    const char* v = lookup.getenv(name);
    return v ? v : "";
  };
  if (!env("PULSE_SERVER").empty()) return false;
  if (!LocalDisplay(env("DISPLAY").c_str())) return false;

  // The client's configuration may name a server.
  std::string home = env("HOME"), config = env("XDG_CONFIG_HOME");
  if (config.empty() && !home.empty()) config = home + "/.config";
  std::vector<std::string> confs = {"/etc/pulse/client.conf"};
  if (!env("PULSE_CLIENTCONFIG").empty()) confs.push_back(env("PULSE_CLIENTCONFIG"));
  if (!config.empty()) confs.push_back(config + "/pulse/client.conf");
  if (!home.empty()) confs.push_back(home + "/.pulse/client.conf");
  for (const std::string& name : lookup.list("/etc/pulse/client.conf.d"))
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".conf") == 0)
      confs.push_back("/etc/pulse/client.conf.d/" + name);
  for (const std::string& c : confs)
    if (auto text = lookup.read(c); text && NamesServer(*text)) return false;

  // A server's socket: the user's runtime folder, the system-wide server.
  std::vector<std::string> sockets = {"/run/pulse/native", "/var/run/pulse/native"};
  if (!env("PULSE_RUNTIME_PATH").empty()) sockets.push_back(env("PULSE_RUNTIME_PATH") + "/native");
  if (!env("XDG_RUNTIME_DIR").empty()) {
    sockets.push_back(env("XDG_RUNTIME_DIR") + "/pulse/native");
  } else {
    // Without a runtime folder the client looks in places of its own under the home and
    // /tmp: not looked into here.
    return false;
  }
  for (const std::string& s : sockets)
    if (lookup.exists(s)) return false;

  // A daemon the client could start on demand.
  return !OnPath(lookup, env("PATH"), "pulseaudio") && !lookup.exists("/usr/bin/pulseaudio");
}

bool sound_output_plainly_absent(const ServerLookup& lookup) {
  auto env = [&](const char* name) -> std::string {
    const char* v = lookup.getenv(name);
    return v ? v : "";
  };
  if (lookup.getenv("SDL_AUDIODRIVER")) return false;
  if (!pulse_plainly_absent(lookup)) return false;  // also: a runtime folder is named
  // PipeWire: its socket in the runtime folder, or a remote named.
  if (!env("PIPEWIRE_REMOTE").empty() || lookup.exists(env("XDG_RUNTIME_DIR") + "/pipewire-0"))
    return false;
  // ALSA: a playback device, or a configuration that may define a device of another kind.
  for (const std::string& name : lookup.list("/dev/snd"))
    if (name.rfind("pcm", 0) == 0 && !name.empty() && name.back() == 'p') return false;
  if (lookup.getenv("ALSA_CONFIG_PATH")) return false;
  const std::string home = env("HOME"), config = env("XDG_CONFIG_HOME");
  std::vector<std::string> alsa_confs = {"/etc/asound.conf"};
  if (!home.empty()) alsa_confs.push_back(home + "/.asoundrc");
  alsa_confs.push_back((config.empty() ? home + "/.config" : config) + "/alsa/asoundrc");
  for (const std::string& c : alsa_confs)
    if (lookup.exists(c)) return false;
  for (const char* dir : {"/etc/alsa/conf.d", "/usr/share/alsa/alsa.conf.d"})
    if (!lookup.list(dir).empty()) return false;
  // sndio: a device named, or a server's socket folder.
  if (lookup.getenv("AUDIODEVICE") || lookup.exists("/tmp/sndio")) return false;
  // OSS: a device named, or one there.
  if (lookup.getenv("AUDIODEV") || lookup.exists("/dev/dsp") || lookup.exists("/dev/audio"))
    return false;
  for (const std::string& name : lookup.list("/dev"))
    if (name.rfind("dsp", 0) == 0) return false;
  return true;
}

bool session_bus_plainly_absent(const ServerLookup& lookup) {
  auto env = [&](const char* name) -> std::string {
    const char* v = lookup.getenv(name);
    return v ? v : "";
  };
  // Set, even empty, it is what the client uses: no launch.
  if (lookup.getenv("DBUS_SESSION_BUS_ADDRESS")) return false;
  const std::string runtime = env("XDG_RUNTIME_DIR");
  if (runtime.empty() || lookup.exists(runtime + "/bus")) return false;
  return !OnPath(lookup, env("PATH"), "dbus-launch") && !lookup.exists("/usr/bin/dbus-launch");
}

namespace {
ServerLookup ThisMachine() {
  ServerLookup lookup;
  lookup.getenv = [](const char* name) { return std::getenv(name); };
  lookup.exists = [](const std::string& p) { return kernel::file_stamp(p).has_value(); };
  lookup.list = [](const std::string& dir) {
    auto names = kernel::list_folder(dir);
    return names ? std::move(*names) : std::vector<std::string>{};
  };
  lookup.read = [](const std::string& p) -> std::optional<std::string> {
    auto r = kernel::read_file(p, 1 << 16, kernel::NameMatch::exact);
    if (!r) return std::nullopt;
    return std::move(*r);
  };
  return lookup;
}
}  // namespace

bool pulse_plainly_absent() { return pulse_plainly_absent(ThisMachine()); }

bool sound_output_plainly_absent() { return sound_output_plainly_absent(ThisMachine()); }

void skip_absent_session_bus() {
  if (!session_bus_plainly_absent(ThisMachine())) return;
  const std::string address = std::string("unix:path=") + std::getenv("XDG_RUNTIME_DIR") + "/bus";
  setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 0);
}

}  // namespace quba::audio
