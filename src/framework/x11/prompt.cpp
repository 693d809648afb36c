// The display driver on X11, the password prompt the modules ask the host for
// (module_host.h): a modal FLTK dialog over the program's window, on the program's own
// connection, so that it gets the input the running saver's grabs hold. It shows the
// user's name, one no-echo field per label, a line for messages, OK and Cancel (Escape
// cancels, Return is OK).
//
// On OK the fields' texts are taken out (the fields' own buffers are overwritten at once)
// and handed to the check, which runs on a thread of its own while the dialog keeps serving
// the program's loop; the check gives back the messages to show and whether the dialog is
// done. Not done: the messages are shown, the fields cleared, and the user may try again
// or cancel. When $QUBA_MESSAGE_LOG names a file, the messages shown are appended to it.
#include "framework/x11/driver.h"

#include <string.h>

#include <memory>

#include "framework/env_log.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Secret_Input.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>

namespace quba::detail {

namespace {

constexpr int kWidth = 380, kMargin = 12, kRow = 26, kLabelWidth = 130;

// Overwrites what the field holds, then empties it.
void WipeField(Fl_Secret_Input* in) {
  if (in->size() > 0) ::explicit_bzero(const_cast<char*>(in->value()), std::size_t(in->size()));
  in->value("");
}

struct Dialog {
  std::unique_ptr<Fl_Window> window;
  std::vector<Fl_Secret_Input*> fields;
  Fl_Box* message = nullptr;
  Fl_Return_Button* ok = nullptr;
  Fl_Button* cancel = nullptr;
  std::string messageText;
  enum { kWaiting, kOk, kCancel } answer = kWaiting;
};

// Centres the dialog over the owner window when there is one, else on the screen. The
// owner may be another program's window, gone by now: asked as such (QueryWindow).
void Place(X11Driver& driver, Fl_Window* w, Window owner) {
  int x = (Fl::w() - w->w()) / 2, y = (Fl::h() - w->h()) / 2;
  DisplayDriver::WindowState state;
  if (owner && driver.QueryWindow(owner, &state)) {
    x = state.bounds.left + (state.bounds.right - state.bounds.left - w->w()) / 2;
    y = state.bounds.top + (state.bounds.bottom - state.bounds.top - w->h()) / 2;
  }
  w->position(x < 0 ? 0 : x, y < 0 ? 0 : y);
}

// For tests and unattended runs, as the program's message boxes do: when
// $QUBA_MESSAGE_LOG names a file, the messages shown (never a typed text) are appended to
// it, one a line.
void LogMessages(const std::vector<std::string>& messages) {
  for (const std::string& m : messages) AppendToLogFromEnv("QUBA_MESSAGE_LOG", m);
}

}  // namespace

bool X11Driver::RunPrompt(const PromptRequest& request, const PromptCheck& check) {
  Display* display = fl_display;
  if (!display) return false;
  const Window ownerWindow = Window(request.owner);
  const std::string& title = request.title;
  const std::string& user = request.user;
  const std::vector<std::string>& labels = request.labels;

  Dialog dlg;
  const int height =
      kMargin + kRow + int(labels.size()) * (kRow + 6) + 2 * kRow + kRow + 2 * kMargin;
  dlg.window = std::make_unique<Fl_Window>(kWidth, height, title.c_str());
  Fl_Window* w = dlg.window.get();
  int y = kMargin;
  auto* name = new Fl_Box(kMargin, y, kWidth - 2 * kMargin, kRow);
  const std::string nameText = "User: " + user;
  name->copy_label(nameText.c_str());
  name->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
  y += kRow + 6;
  for (const std::string& label : labels) {
    auto* in =
        new Fl_Secret_Input(kMargin + kLabelWidth, y, kWidth - 2 * kMargin - kLabelWidth, kRow);
    in->copy_label(label.c_str());
    dlg.fields.push_back(in);
    y += kRow + 6;
  }
  dlg.message = new Fl_Box(kMargin, y, kWidth - 2 * kMargin, 2 * kRow);
  dlg.message->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP | FL_ALIGN_TOP);
  dlg.message->labelcolor(FL_DARK_RED);
  y += 2 * kRow + 6;
  dlg.cancel = new Fl_Button(kWidth - kMargin - 90, y, 90, kRow, "Cancel");
  dlg.cancel->shortcut(FL_Escape);
  dlg.ok = new Fl_Return_Button(kWidth - 2 * kMargin - 180, y, 90, kRow, "OK");
  w->end();
  dlg.ok->callback([](Fl_Widget*, void* p) { static_cast<Dialog*>(p)->answer = Dialog::kOk; },
                   &dlg);
  auto cancel = [](Fl_Widget*, void* p) { static_cast<Dialog*>(p)->answer = Dialog::kCancel; };
  dlg.cancel->callback(cancel, &dlg);
  w->callback(cancel, &dlg);  // Escape and the window's close
  w->set_modal();
  // Over the saver window, which no window manager stacks: not managed either.
  w->set_override();
  Place(*this, w, ownerWindow);
  w->show();
  w->wait_for_expose();
  if (ownerWindow) XSetTransientForHint(display, fl_xid(w), ownerWindow);
  XRaiseWindow(display, fl_xid(w));
  // Nothing gives an unmanaged window the keyboard but the program itself.
  XSetInputFocus(display, fl_xid(w), RevertToParent, CurrentTime);
  if (!dlg.fields.empty()) dlg.fields.front()->take_focus();

  bool done = false;
  while (!done && w->shown()) {
    Fl::wait(0.05);
    if (dlg.answer == Dialog::kCancel) break;
    if (dlg.answer != Dialog::kOk) continue;
    dlg.answer = Dialog::kWaiting;
    std::vector<SecretText> texts;
    for (Fl_Secret_Input* in : dlg.fields) {
      texts.emplace_back(in->value(), std::size_t(in->size()));
      WipeField(in);
    }
    dlg.messageText = "Checking...";
    dlg.message->label(dlg.messageText.c_str());
    w->deactivate();
    // The check blocks for PAM's delay after a failure; the dialog and the program's loop
    // go on meanwhile.
    const PromptReply result = RunPromptCheck(check, texts, [] { Fl::wait(0.05); });
    w->activate();
    done = result.done;
    dlg.messageText = PromptMessageText(result);
    dlg.message->label(dlg.messageText.c_str());
    LogMessages(result.messages);
    if (!dlg.fields.empty()) dlg.fields.front()->take_focus();
    dlg.answer = Dialog::kWaiting;
  }
  for (Fl_Secret_Input* in : dlg.fields) WipeField(in);
  w->hide();
  Fl::flush();
  return done;
}

}  // namespace quba::detail
