// The modules' password prompt under the Wayland driver: drawn over the saver's picture on
// its own cover, the seat's keys and clicks going to it while it is up. An OK hands the
// fields' texts (taken out, the prompt's copies wiped at once) to the check, which runs on
// a thread of its own while the loop keeps serving the saver, as PAM may wait seconds
// after a wrong password.
#include <cstdio>

#include "framework/wayland/driver.h"
#include "framework/wayland/prompt.h"

#include <FL/Fl.H>

namespace quba::detail {

bool WaylandDriver::RunPrompt(const PromptRequest& request, const PromptCheck& check) {
  wayland::Cover* main = MainCover();
  if (!main || !main->configured()) {
    std::fprintf(stderr, "quba: no surface of the saver to show the password prompt on\n");
    return false;
  }
  wayland::Prompt p(request.title, request.user, request.labels,
                    std::max(main->output()->scale, 1));
  if (!p.FontError().empty())
    std::fprintf(stderr, "quba: the password prompt shows no text: %s\n", p.FontError().c_str());
  p.Place(main->width(), main->height());
  prompt = &p;
  answer = Answer::kNone;
  main->Damage(p.Bounds());
  auto waitFor = [&](const auto& done) {
    while (!done() && MainCover()) {
      Flush();
      Fl::wait(0.05);
    }
  };
  bool accepted = false;
  while (MainCover()) {
    waitFor([&] { return answer != Answer::kNone; });
    if (answer != Answer::kOk || !MainCover()) break;
    answer = Answer::kNone;
    std::vector<SecretText> texts;
    texts.reserve(p.FieldCount());
    for (std::size_t i = 0; i < p.FieldCount(); ++i) texts.emplace_back(p.Text(i), p.Length(i));
    p.Clear();
    p.SetMessage("Checking...");
    p.SetBusy(true);
    main->Damage(p.Bounds());
    // The saver may be ended meanwhile (a signal): the check is still waited for.
    const PromptReply reply = RunPromptCheck(check, texts, [&] {
      if (MainCover()) Flush();
      Fl::wait(0.05);
    });
    p.SetBusy(false);
    p.SetMessage(PromptMessageText(reply));
    answer = Answer::kNone;
    if (reply.done) {
      accepted = true;
      break;
    }
    main = MainCover();
    if (main) main->Damage(p.Bounds());
  }
  prompt = nullptr;
  if (wayland::Cover* m = MainCover()) m->Damage(p.Bounds());
  Flush();
  return accepted;
}

}  // namespace quba::detail
