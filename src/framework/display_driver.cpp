// The display driver table and the choice of the driver in use.
#include "framework/display_driver.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "framework/wayland/entry.h"
#include "framework/x11/entry.h"

#include <FL/Fl.H>

namespace quba::detail {

namespace {

struct Choice {
  unsigned needs = 0;
  std::string unknown;  // a QUBA_DISPLAY_DRIVER that names no driver
  std::unique_ptr<DisplayDriver> driver;
};

Choice& Chosen() {
  static Choice* c = new Choice;  // lives to the end of the process (timer threads post late)
  return *c;
}

std::unique_ptr<DisplayDriver> Choose(unsigned needs, std::string* unknown) {
  const std::vector<DriverEntry>& table = DriverTable();
  if (const char* forced = std::getenv("QUBA_DISPLAY_DRIVER"); forced && *forced) {
    for (const DriverEntry& e : table)
      if (std::strcmp(e.name, forced) == 0) return e.create();
    *unknown = forced;
  }
  for (const DriverEntry& e : table)
    if (e.probe(needs)) {
      std::unique_ptr<DisplayDriver> d = e.create();
      if ((d->Capabilities() & needs) == needs) return d;
    }
  return table.back().create();
}

}  // namespace

const std::vector<DriverEntry>& DriverTable() {
  // Wayland first: a saver on a Wayland desktop covers its panels and holds its keyboard
  // only as a client of its own; what that driver cannot do goes to X11 (XWayland).
  static const std::vector<DriverEntry> table{kWaylandDriverEntry, kX11DriverEntry};
  return table;
}

void SetDisplayNeeds(unsigned needs) { Chosen().needs = needs; }

DisplayDriver& Driver() {
  Choice& c = Chosen();
  if (!c.driver) c.driver = Choose(c.needs, &c.unknown);
  return *c.driver;
}

PromptReply RunPromptCheck(const PromptCheck& check, std::vector<SecretText>& fields,
                           const std::function<void()>& serve) {
  std::atomic<bool> finished{false};
  PromptReply reply;
  std::thread worker([&] {
    reply = check(fields);
    finished = true;
    Fl::awake();
  });
  while (!finished) serve();
  worker.join();
  for (SecretText& f : fields) f.Wipe();
  return reply;
}

std::string PromptMessageText(const PromptReply& reply) {
  std::string text;
  for (const std::string& m : reply.messages) {
    if (!text.empty()) text += '\n';
    text += m;
  }
  return text;
}

std::string UnknownDriverName() {
  Driver();
  return Chosen().unknown;
}

}  // namespace quba::detail
