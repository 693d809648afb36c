// The saver's CPU with the dancer playing, in two parts, measured in the same run:
//  * the rest: a full-screen form with the dancer clip (resources/Quba.avi, 15 frames a
//    second, endlessly, its sound track through the sound layer) and no idle handler, so
//    the loop waits between frames: drawing, the clock's thread and the sound, as a share
//    of one core, against the 2 % budget;
//  * the idle spin: the same with the saver's idle handler (a message posted at every idle
//    step, so the loop never waits): steps per second and the cost of one step.
// CPU time is the process's (every thread), from getrusage. Run it with a paced sound
// driver (SDL_AUDIODRIVER=dummy, or the disk driver with its default delay): the disk
// driver with SDL_DISKAUDIODELAY=0 renders as fast as it can.
//
//   saver_cpu_bench [seconds per part]   (default 5; starts its own Xvfb)
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "aviplay/aviplay.h"
#include "bench_timing.h"
#include "framework/application.h"
#include "framework/forms.h"
#include "support/xvfb.h"

namespace {

using namespace quba;

double CpuNs() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e9 +
          double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e3);
}

struct Part {
  double cpu_share;  // of one core
  unsigned long steps;
  double seconds;
};

Part Run(double seconds) {
  const double wall0 = bench::NowNs(), cpu0 = CpuNs();
  const unsigned long idle0 = Application->IdleCount();
  while (bench::NowNs() - wall0 < seconds * 1e9) Application->HandleMessage();
  const double wall = bench::NowNs() - wall0;
  return Part{(CpuNs() - cpu0) / wall, Application->IdleCount() - idle0, wall / 1e9};
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
  if (!test::StartXvfb("1024x768x24")) {
    std::fprintf(stderr, "saver_cpu_bench: no Xvfb\n");
    return 1;
  }
  if (!Application) Application = new TApplication(nullptr);
  Application->Initialize();
  TForm form(nullptr);
  form.SetBorderStyle(bsNone);
  form.SetColor(clBlack);
  form.SetBounds(0, 0, 1024, 768);
  auto* player = new TDCAVIPlay(&form);
  player->SetParent(&form);
  player->SetLeft(400);
  player->SetTop(600);
  player->SetFileName(QUBA_SOURCE_DIR "/resources/Quba.avi");
  form.Show();
  Application->ProcessMessages();
  player->Play(0, WORD(player->FrameCount() - 1), 0);

  Application->OnIdle = nullptr;
  const Part rest = Run(seconds);
  const HWND wnd = form.Handle();
  Application->OnIdle = [wnd](TObject*, bool& Done) {
    PostMessage(wnd, WM_USER + 1, 0, 0);
    Done = true;
  };
  const Part spin = Run(seconds);
  Application->OnIdle = nullptr;
  player->Stop();

  const double budget = 0.02;
  std::printf("rest (drawing, clock, sound), loop waiting: %6.2f %% of a core  (%.2fx the 2 %% budget)\n",
              rest.cpu_share * 100, rest.cpu_share / budget);
  const double per_step = spin.seconds * 1e9 * (spin.cpu_share - rest.cpu_share) / double(spin.steps);
  std::printf("idle spin: %10.0f steps/s, %7.0f ns a step, %6.1f %% of a core in all\n",
              double(spin.steps) / spin.seconds, per_step, spin.cpu_share * 100);
  return 0;
}
