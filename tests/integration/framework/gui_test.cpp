// The loop, messages, hooks, the error box, check boxes, timers, PaintTo and messages from
// another X connection, on a private Xvfb.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "framework/application.h"
#include "framework/comctrls.h"
#include "framework/dialogs.h"
#include "framework/extctrls.h"
#include "framework/stdctrls.h"
#include "framework/streaming.h"
#include "framework/winuser.h"
#include "support/xvfb.h"

// The framework's FLTK side, to tell a form's window from a message box's.
#include "framework/fltk_peer.h"
#include "framework/display_driver.h"

#include <X11/Xlib.h>

using namespace quba;

namespace {

// Within one process the tests share one X server and one initialized Application, so whatever a
// test leaves on Application or in the environment is still there for the next one.
class GuiTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(test::StartXvfb());
    Application->Initialize();
  }
  // The handlers are lambdas that capture a test's locals by reference. TearDown also runs after a
  // failed ASSERT, so a later loop step never calls into a finished test's stack frame.
  void TearDown() override {
    Application->OnIdle = nullptr;
    Application->OnShowException = nullptr;
  }
  // Runs the loop until pred holds or the time is up.
  static bool RunUntil(const std::function<bool()>& pred, double seconds = 5) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // pred is tested before any dispatch, so a condition that already holds costs no loop step,
    // and one that comes true in the last round still counts although the time is up. A pred that
    // is constantly false turns this into pumping the loop for a fixed time, which several tests
    // use.
    while (!pred()) {
      if (std::chrono::steady_clock::now() > end) return false;
      Application->ProcessMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
};

// Fills its whole area with one colour, so that a windowed child can be told from its form by a
// single pixel.
struct TPainted : public TCustomControl {
  explicit TPainted(TComponent* o) : TCustomControl(o) {}
  void Paint() override {
    Canvas().Brush().SetColor(clRed);
    Canvas().FillRect(Rect(0, 0, Width(), Height()));
  }
};

}  // namespace

TEST_F(GuiTest, IdleWaitsOnlyWhenDoneAndAPostFromAnotherThreadWakesIt) {
  TForm form(nullptr);
  HWND h = form.Handle();
  std::atomic<int> got{0};
  form.SetMessageHandler(WM_USER + 5, [&](TMessage& m) { got = int(m.WParam); });
  // Works off what making the form may have queued, so that it does not use up the steps counted
  // below.
  Application->ProcessMessages();

  // Done left false: the loop keeps idling and never waits.
  int idles = 0;
  Application->OnIdle = [&](TObject*, bool& done) {
    done = false;
    ++idles;
  };
  // Serves as the baseline for both halves: the count must not move while done is false, and must
  // have grown once done is left alone.
  unsigned long waits = Application->WaitCount();
  for (int i = 0; i < 50; ++i) Application->HandleMessage();
  // Of the 50 steps at least 40 must reach OnIdle, which leaves ten for steps that are spent on
  // something else.
  EXPECT_GE(idles, 40);
  EXPECT_EQ(Application->WaitCount(), waits);

  // Done true: the step waits until another thread posts.
  Application->OnIdle = nullptr;
  // The thread takes a copy of the handle and only posts to it; it does not touch the form object.
  std::thread poster([h] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    PostMessage(h, WM_USER + 5, 42, 0);
  });
  auto t0 = std::chrono::steady_clock::now();
  // The handler sets got on this thread, from inside HandleMessage. Steps that did not wait would
  // probably use up the bound of 100 before the 150 ms are over, and the check after the loop
  // would fail.
  for (int i = 0; i < 100 && got != 42; ++i) Application->HandleMessage();
  ASSERT_EQ(got, 42);
  poster.join();
  EXPECT_GT(Application->WaitCount(), waits);
  // The thread may have begun its 150 ms sleep before t0 was taken, so the bound is 100 ms and not
  // the full time.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(100));
  EXPECT_EQ(PostMessage(HWND(12345), WM_USER, 0, 0), 0);
}

namespace {
// Hook procedures are plain functions without a data argument, so the log and the hook handles
// have to be globals. Each entry is the number of the hook, 1 or 2, and the message it saw.
std::vector<std::pair<int, UINT>> gHookLog;
HHOOK gFirst = nullptr, gSecond = nullptr;
// With WH_CALLWNDPROC the last argument is a pointer to a CWPSTRUCT in disguise. Passing the call
// on is what lets an older hook see the message too.
LRESULT HookFirst(int code, WPARAM w, LPARAM l) {
  gHookLog.push_back({1, reinterpret_cast<CWPSTRUCT*>(l)->message});
  return CallNextHookEx(gFirst, code, w, l);
}
LRESULT HookSecond(int code, WPARAM w, LPARAM l) {
  gHookLog.push_back({2, reinterpret_cast<CWPSTRUCT*>(l)->message});
  return CallNextHookEx(gSecond, code, w, l);
}
}  // namespace

TEST_F(GuiTest, SendMessagePassesTheHooksNewestFirstPerformDoesNot) {
  TForm form(nullptr);
  HWND h = form.Handle();
  form.SetMessageHandler(WM_USER + 7, [](TMessage& m) { m.Result = 99; });
  gHookLog.clear();
  // The order of these two calls decides the order in the log: HookSecond is the newer, so it runs
  // first and hands on to HookFirst.
  gFirst = SetWindowsHookExA(WH_CALLWNDPROC, HookFirst, nullptr, GetCurrentThreadId());
  gSecond = SetWindowsHookExA(WH_CALLWNDPROC, HookSecond, nullptr, GetCurrentThreadId());
  ASSERT_NE(gFirst, nullptr);
  EXPECT_EQ(SendMessage(h, WM_USER + 7, 0, 0), 99);
  EXPECT_EQ(gHookLog, (std::vector<std::pair<int, UINT>>{{2, WM_USER + 7}, {1, WM_USER + 7}}));
  gHookLog.clear();
  // The same handler answers 99 again, but Perform goes to it without passing the hooks, so the
  // log stays empty.
  EXPECT_EQ(form.Perform(WM_USER + 7, 0, 0), 99);
  EXPECT_TRUE(gHookLog.empty());
  // The framework's own painting is sent: hooks see WM_PAINT of the form when it shows.
  form.SetBounds(10, 10, 100, 80);
  form.Show();
  // The log holds no window handle, so a WM_PAINT sent to any window on this thread ends the wait.
  ASSERT_TRUE(RunUntil([&] {
    for (auto& e : gHookLog)
      if (e.second == WM_PAINT) return true;
    return false;
  }));
  // Both hooks go before the locals do; the message sent next shows that neither is still called.
  UnhookWindowsHookEx(gSecond);
  UnhookWindowsHookEx(gFirst);
  gHookLog.clear();
  SendMessage(h, WM_USER + 7, 0, 0);
  EXPECT_TRUE(gHookLog.empty());
}

TEST_F(GuiTest, AnExceptionFromAHandlerReachesTheErrorBoxAndTheFormStays) {
  std::vector<std::string> shown;
  // Collects the texts that would otherwise come up in a box, which would hold up the test.
  Application->OnShowException = [&](const std::string& m) { shown.push_back(m); };
  setenv("QUBA_ERROR_LOG", (std::string(::testing::TempDir()) + "fw_errors.log").c_str(), 1);
  TForm form(nullptr);
  form.SetBounds(0, 0, 120, 90);
  form.Show();
  // The form is passed as the owner, and the test does not delete the control itself.
  auto* button = new TButton(&form);
  button->SetParent(&form);
  button->OnClick = [](TObject*) { StrToInt("abc"); };
  form.SetMessageHandler(WM_USER + 9, [](TMessage&) { throw EConvertError("posted went wrong"); });
  // The failure takes three routes: a posted message thrown out of the loop's dispatch, a sent
  // one, and a click run through SafeCall.
  PostMessage(form.Handle(), WM_USER + 9, 0, 0);
  ASSERT_TRUE(RunUntil([&] { return shown.size() == 1; }));
  SendMessage(form.Handle(), WM_USER + 9, 0, 0);
  // No loop step lies between the send and this check, so the exception of a sent message must
  // have been reported by the time SendMessage returns.
  EXPECT_EQ(shown.size(), 2u);
  // A click comes through FLTK's callback.
  SafeCall(button, [&] { button->Click(); });
  ASSERT_EQ(shown.size(), 3u);
  // The exception was thrown without a full stop at its end; the stop is added on the way to the
  // box.
  EXPECT_EQ(shown[0], "posted went wrong.");
  EXPECT_EQ(shown[2], "'abc' is not a valid integer value.");
  EXPECT_TRUE(form.Showing());
  EXPECT_TRUE(IsWindowHandle(form.Handle()));
  unsetenv("QUBA_ERROR_LOG");
}

TEST_F(GuiTest, CheckBoxStateSetterClicksOnARealChangeOnly) {
  TForm form(nullptr);
  auto* box = new TCheckBox(&form);
  box->SetParent(&form);
  std::vector<bool> clicks;
  // Reads the state inside the handler, so the log also proves that the new state is in place
  // before the click is raised.
  box->OnClick = [&](TObject*) { clicks.push_back(box->Checked()); };
  box->SetChecked(false);
  EXPECT_TRUE(clicks.empty());
  box->SetChecked(true);
  box->SetChecked(true);
  box->SetState(cbUnchecked);
  // Of four setter calls two change something: false on an unchecked box and the second true are
  // silent, the first true logs true, and cbUnchecked logs false.
  EXPECT_EQ(clicks, (std::vector<bool>{true, false}));
  box->SetEnabled(false);
  EXPECT_FALSE(box->Enabled());
}

TEST_F(GuiTest, TimerTicksThroughItsWindowWhileEnabled) {
  TTimer timer(nullptr);
  int ticks = 0;
  timer.SetInterval(20);
  timer.SetOnTimer([&](TObject*) { ++ticks; });
  // Three ticks take about 60 ms at this interval; the limit of 3 seconds is for a busy machine.
  ASSERT_TRUE(RunUntil([&] { return ticks >= 3; }, 3));
  timer.SetEnabled(false);
  int at = ticks;
  // 150 ms are more than seven intervals, so a timer that went on running would exceed the one
  // tick allowed below.
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(150);
  while (std::chrono::steady_clock::now() < end) Application->ProcessMessages();
  EXPECT_LE(ticks, at + 1);  // at most one tick already queued
  TTimer zero(nullptr);
  // An interval of zero means no ticks at all, even with a handler set and without disabling the
  // timer.
  zero.SetInterval(0);
  int none = 0;
  zero.SetOnTimer([&](TObject*) { ++none; });
  end = std::chrono::steady_clock::now() + std::chrono::milliseconds(80);
  while (std::chrono::steady_clock::now() < end) Application->ProcessMessages();
  EXPECT_EQ(none, 0);
}

TEST_F(GuiTest, PaintToRendersTheFormsPaintAndItsWindowedChildren) {
  // The form is never shown here: PaintTo has to work without a window on the screen.
  TForm form(nullptr);
  form.SetBounds(0, 0, 40, 30);
  form.SetColor(clBlue);
  form.OnPaint = [&](TObject*) {
    form.Canvas().Brush().SetColor(clLime);
    form.Canvas().FillRect(Rect(0, 0, 10, 10));
  };
  auto* child = new TPainted(&form);
  child->SetParent(&form);
  child->SetBounds(20, 15, 5, 5);
  // The surface starts as all zeros and is larger than the form. Painted at (5,5), the 40 x 30
  // form covers x 5 to 44 and y 5 to 34, which leaves an untouched border to check.
  gfx::Surface target(50, 40, 0);
  HDC dc = create_surface_dc(&target);
  form.PaintTo(dc, 5, 5);
  DeleteDC(dc);
  EXPECT_EQ(target.at(0, 0), 0u);                                // outside: untouched
  EXPECT_EQ(target.at(5, 5), gfx::make_pixel(0, 255, 0));        // OnPaint
  // This is (25,0) in the form, to the right of the 10 x 10 square that OnPaint fills, so only the
  // erased background shows.
  EXPECT_EQ(target.at(30, 5), gfx::make_pixel(0, 0, 255));       // erased with Color
  EXPECT_EQ(target.at(25, 20), gfx::make_pixel(255, 0, 0));      // the child at (20,15)+(5,5)
  // The child covers x 25 to 29 and y 20 to 24 of the target, so this is the first pixel
  // diagonally past its corner.
  EXPECT_EQ(target.at(30, 25), gfx::make_pixel(0, 0, 255));
  EXPECT_EQ(target.at(44, 34), gfx::make_pixel(0, 0, 255));      // last pixel of the form
  EXPECT_EQ(target.at(45, 35), 0u);                              // clipped to the form
}

TEST_F(GuiTest, AClientMessageFromAnotherConnectionArrivesAsTheWindowMessage) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 60, 40);
  form.Show();
  std::vector<std::pair<WPARAM, LPARAM>> got;
  form.SetMessageHandler(0x0402, [&](TMessage& m) { got.push_back({m.WParam, m.LParam}); });
  // Other clients address the form by its X window id, so nothing can be sent before there is one.
  ASSERT_TRUE(RunUntil([&] { return form.XWindow() != 0; }));
  unsigned long xid = form.XWindow();
  // The X id also works as a window handle and leads back to the same form.
  EXPECT_EQ(FindControl(HWND(xid)), &form);
  // From another process...
  std::string cmd = std::string(QUBA_BINARY_DIR) + "/tests/support/quba_send_message " +
                    std::to_string(xid) + " 0x0402 7 -3";
  // The helper has finished when system returns, but its message is still to be read by the loop.
  // The -3 in its arguments checks that the sign of LParam survives the trip.
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  ASSERT_TRUE(RunUntil([&] { return !got.empty(); }));
  EXPECT_EQ(got[0], (std::pair<WPARAM, LPARAM>{7, -3}));
  // ...and from another X connection of this one.
  std::thread other([xid] { EXPECT_TRUE(SendExternalMessage(xid, 0x0402, 8, 0)); });
  // The thread is joined before the loop runs again, so the send must not depend on this thread
  // answering it.
  other.join();
  ASSERT_TRUE(RunUntil([&] { return got.size() == 2; }));
  EXPECT_EQ(got[1].first, 8u);
  // The window system's and the framework's messages are not taken from outside; the
  // program's own, sent after them, arrives after them.
  std::vector<UINT> foreign;
  // Each handler keeps its own copy of m, since the loop variable changes, and reports into the
  // shared list.
  for (UINT m : {UINT(WM_CLOSE), UINT(WM_KEYDOWN), UINT(CM_RELEASE)})
    form.SetMessageHandler(m, [&foreign, m](TMessage&) { foreign.push_back(m); });
  // Sending succeeds for the refused messages as well; the refusal happens on the receiving side
  // and shows only in the handlers that stay silent.
  for (UINT m : {UINT(WM_CLOSE), UINT(WM_KEYDOWN), UINT(CM_RELEASE), UINT(0x0402)})
    ASSERT_TRUE(SendExternalMessage(xid, m, 9, 0));
  ASSERT_TRUE(RunUntil([&] { return got.size() == 3; }));
  EXPECT_EQ(foreign, std::vector<UINT>{});
  // A window that does not exist is refused without ending this process.
  EXPECT_FALSE(SendExternalMessage(0x1fffff0, 0x0402, 0, 0));
}

TEST_F(GuiTest, CloseAsksThenRunsOnCloseThenHidesAndActivationFollowsShowing) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 80, 60);
  std::vector<std::string> log;
  bool allow = false;
  form.OnActivate = [&](TObject*) { log.push_back("activate"); };
  form.OnCloseQuery = [&](TObject*, bool& can) {
    log.push_back("query");
    can = allow;
  };
  // The action arrives preset to caHide and is left as it is, so the form is hidden and can be
  // shown again further down.
  form.OnClose = [&](TObject*, TCloseAction& a) {
    log.push_back("close");
    EXPECT_EQ(a, caHide);
  };
  form.Show();
  // Showing activates at once; no loop step is needed before the active form is read.
  EXPECT_EQ(quba::Screen->ActiveForm(), &form);
  form.Close();  // refused
  EXPECT_TRUE(form.Showing());
  allow = true;
  form.Close();
  EXPECT_FALSE(form.Showing());
  // The refused Close leaves only its query in the log: OnClose does not run unless OnCloseQuery
  // allows it.
  EXPECT_EQ(log, (std::vector<std::string>{"activate", "query", "query", "close"}));
  // Showing it again activates it again.
  form.Show();
  EXPECT_EQ(log.back(), "activate");
}

TEST_F(GuiTest, AFormInsideAnotherProgramsWindowClosesWhenThatWindowIsDestroyed) {
  // The other program, on a connection of its own.
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  const Window host = XCreateSimpleWindow(other, DefaultRootWindow(other), 5, 5, 120, 80, 0, 0, 0);
  XMapWindow(other, host);
  // Requests on two connections have no order between them. The sync makes sure the server has the
  // host window before the form's connection uses its id.
  XSync(other, False);
  TForm form(nullptr);
  form.SetHostWindow(HWND(host));
  auto* child = new TPainted(&form);
  child->SetParent(&form);
  child->SetBounds(10, 10, 30, 20);
  bool closed = false;
  form.OnClose = [&](TObject*, TCloseAction&) { closed = true; };
  form.Show();
  ASSERT_TRUE(form.Showing());
  // The form makes no window of its own here: it uses the host's id and takes its width of 120
  // from the host, as no bounds were set.
  EXPECT_EQ(form.XWindow(), host);
  EXPECT_EQ(form.Width(), 120);
  ASSERT_TRUE(RunUntil([&] { return child->XWindow() != 0; }));
  // Kept now because the child has a window of its own, whose id is needed after that window is
  // gone.
  const Window inside = child->XWindow();
  EXPECT_NE(inside, host);
  // Destroying a window also destroys its subwindows, so the child's window goes with the host and
  // both ids become invalid.
  XDestroyWindow(other, host);
  XSync(other, False);
  // Drawing that reaches the server after the windows went, before their end is read,
  // fails there and ends nothing here.
  Display* ours = static_cast<Display*>(detail::driver::Connection());
  XClearArea(ours, inside, 0, 0, 0, 0, False);
  XClearArea(ours, host, 0, 0, 0, 0, False);
  // X errors come back asynchronously. The sync brings the BadWindow errors of both calls in at
  // this point, where Xlib's default handler would end the process.
  XSync(ours, False);
  // The close comes from reading the end of the window in the loop, and it runs OnClose like any
  // other close.
  ASSERT_TRUE(RunUntil([&] { return closed; }));
  EXPECT_FALSE(form.Showing());
  XCloseDisplay(other);
}

TEST_F(GuiTest, TheMainFormClosingEndsRun) {
  TForm* form = nullptr;
  // CreateForm fills in the pointer passed to it. The form becomes the main form, and the test
  // deletes it at the end.
  Application->CreateForm(form);
  form->SetBounds(0, 0, 50, 40);
  int idles = 0;
  Application->OnIdle = [&](TObject*, bool& done) {
    // The third idle call closes the form from inside Run. As done stays false, the loop reaches
    // that call without any input to wake it.
    if (++idles == 3) form->Close();
    done = false;
  };
  Application->Run();
  EXPECT_TRUE(Application->Terminated());
  // Exactly three: the loop does not idle once more after the main form has closed.
  EXPECT_EQ(idles, 3);
  EXPECT_FALSE(form->Showing());
  delete form;
  // Deleting the form must also clear Application's pointer to it, or that would be left dangling.
  EXPECT_EQ(Application->MainForm(), nullptr);
}

namespace {
// Runs xdotool to the end, so its input is with the server on return, but the loop still has to
// read it; callers follow up with RunUntil. A failed ASSERT leaves only this function, and the
// calling test goes on.
void Xdotool(const std::string& args) {
  std::string cmd = "xdotool " + args + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}
}  // namespace

TEST_F(GuiTest, ARunningSaverGrabsInputAndItsKeysAndMovesReachTheForm) {
  TForm form(nullptr);
  form.SetBorderStyle(bsNone);
  form.SetWindowState(wsMaximized);
  // Lets the form see keys before the focused control does, which the check box added below puts
  // to the test.
  form.SetKeyPreview(true);
  std::vector<WORD> keys;
  std::vector<std::pair<int, int>> moves;
  int downs = 0;
  form.OnKeyDown = [&](TObject*, WORD& key, TShiftState) { keys.push_back(key); };
  form.OnMouseMove = [&](TObject*, TShiftState, int x, int y) { moves.push_back({x, y}); };
  form.OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int, int) { ++downs; };
  auto* box = new TCheckBox(&form);  // a control with the focus does not hide keys
  box->SetParent(&form);
  form.Show();
  // The two flags make the call ignore the zero position and size, so only the stacking order
  // changes and the form stays at 800 x 600.
  SetWindowPos(form.Handle(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_EQ(form.Width(), 800);
  EXPECT_EQ(form.Height(), 600);
  // Starts at a value the call does not return, so that the 0 read below proves it was written.
  BOOL previous = 7;
  SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, 1, &previous, 0);
  EXPECT_EQ(previous, 0);
  // The grab need not be in place when the call returns, so the loop runs until it is. Input sent
  // earlier might go elsewhere.
  ASSERT_TRUE(RunUntil([] { return InputGrabbed(); }));
  // ShowCursor returns a counter, and the cursor is hidden while that is below zero: 0 goes to -1
  // here and back to 0 at the end, so the calls balance.
  EXPECT_EQ(ShowCursor(0), -1);

  Xdotool("key a");
  Xdotool("key Escape");
  ASSERT_TRUE(RunUntil([&] { return keys.size() >= 2; }));
  // Key codes of letters are those of the capitals, so a plain "a" without Shift arrives as 'A'.
  EXPECT_EQ(keys[0], 'A');
  EXPECT_EQ(keys[1], VK_ESCAPE);
  EXPECT_TRUE(form.Showing());  // Escape does not close a form by itself

  Xdotool("mousemove 100 100");
  Xdotool("mousemove 300 200");
  // Only the last position has to match; how many moves are reported on the way is left open.
  bool moved = RunUntil([&] { return !moves.empty() && moves.back() == std::make_pair(300, 200); });
  ASSERT_TRUE(moved);
  Xdotool("click 1");
  ASSERT_TRUE(RunUntil([&] { return downs == 1; }));

  // Ending the saver state reports that it was on and gives the grab up at once, without a loop
  // step.
  SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, 0, &previous, 0);
  EXPECT_EQ(previous, 1);
  EXPECT_FALSE(InputGrabbed());
  EXPECT_EQ(ShowCursor(1), 0);
}

TEST_F(GuiTest, AVerticalTrackBarHasItsMinimumAtTheTopAndOnlyTheUsersMovesRaiseOnChange) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 100, 200);
  auto* bar = new TTrackBar(&form);
  bar->SetParent(&form);
  bar->SetBounds(10, 10, 25, 137);
  bar->SetMax(255);
  bar->SetOrientation(trVertical);
  EXPECT_EQ(bar->Width(), 137);  // turning a bar swaps its sides, as the platform's does
  // The turn left the bar 137 wide, so the upright size is set once more.
  bar->SetBounds(10, 10, 25, 137);
  int changes = 0;
  bar->OnChange = [&](TObject*) { ++changes; };
  bar->SetPosition(158);
  bar->SetPosition(300);  // kept within Min..Max
  EXPECT_EQ(bar->Position(), 255);
  // Neither the move to 158 nor the one cut back to 255 came from the user, so OnChange has not
  // run.
  EXPECT_EQ(changes, 0);
  form.Show();
  ASSERT_TRUE(RunUntil([&] { return form.XWindow() != 0; }));
  // The thumb (at the maximum, so at the bottom end) dragged to the top end: the minimum.
  std::string w = std::to_string(form.XWindow());
  // The bar spans y 10 to 146 of the form, and x 22 is about its middle. The press at 138 meets
  // the thumb near the bottom, and the drag ends at 5, above the bar, which has to give the
  // minimum and nothing lower.
  for (const char* step : {" 22 138 mousedown 1", " 22 60", " 22 5", " 22 5 mouseup 1"}) {
    Xdotool("mousemove --window " + w + step);
    // Pumps the loop for a tenth of a second after each step, so that press, moves and release are
    // handled one by one.
    RunUntil([] { return false; }, 0.1);
  }
  EXPECT_GT(changes, 0);
  EXPECT_EQ(bar->Position(), 0);
}

// The keys a slider with the focus takes, and presses in its track: each move is a line,
// a page or an end, and raises OnChange once; a move that changes nothing raises nothing.
TEST_F(GuiTest, TrackBarMovesByLinePageAndEndForKeysAndTrackPresses) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 100, 200);
  auto* bar = new TTrackBar(&form);
  bar->SetParent(&form);
  bar->SetMax(255);
  bar->SetOrientation(trVertical);
  // Set after the orientation, so the swap of the sides does not disturb these bounds.
  bar->SetBounds(10, 10, 25, 137);
  bar->SetPageSize(17);
  bar->SetLineSize(2);
  bar->SetPosition(158);
  int changes = 0;
  bar->OnChange = [&](TObject*) { ++changes; };
  form.Show();
  ASSERT_TRUE(RunUntil([&] { return form.XWindow() != 0; }));
  bar->SetFocus();
  ASSERT_TRUE(RunUntil([&] { return bar->Focused(); }));
  const std::string w = std::to_string(form.XWindow());
  const struct {
    const char* input;  // xdotool arguments after the window
    int position;
  } steps[] = {
      {"key Next", 175},
      {"key Prior", 158},
      {"key Down", 160},
      {"key Right", 162},
      {"key Up", 160},
      {"key Left", 158},
      {"key End", 255},
      {"key Next", 255},
      {"key Home", 0},
      {"key Prior", 0},
      {"key Page_Down", 17},
      // A press below the thumb (at 17, near the top) pages down, one above it pages up.
      {"mousemove --window %w 22 140 click 1", 34},
      {"mousemove --window %w 22 12 click 1", 17},
  };
  // With a page of 17 and a line of 2 the steps chain: 158 + 17 = 175, back to 158, then 160, 162,
  // 160, 158. Each step starts where the last one ended, so a single wrong move also fails those
  // after it.
  for (const auto& step : steps) {
    std::string input = step.input;
    // Mouse steps carry %w where the window id belongs. Key steps have none, so the option goes in
    // at the first space: "key Next" becomes "key --window <id> Next".
    if (auto at = input.find("%w"); at != std::string::npos)
      input.replace(at, 2, w);
    else
      input.insert(input.find(' '), " --window " + w);
    const int before = changes, was = bar->Position();
    Xdotool(input);
    const int expected_changes = before + (step.position != was ? 1 : 0);
    // A step that should change nothing waits its full 0.3 seconds, to give an unwanted OnChange
    // the time to show up. The others end as soon as the change arrives.
    RunUntil([&] { return changes > before; }, step.position != was ? 5 : 0.3);
    EXPECT_EQ(bar->Position(), step.position) << step.input;
    EXPECT_EQ(changes, expected_changes) << step.input;
  }
  // A press held below the thumb pages at once, then again after half a second, and stops
  // once the thumb has reached the pointer (60 pixels into the track: at 102).
  bar->SetPosition(0);
  changes = 0;
  Xdotool("mousemove --window " + w + " 22 72 mousedown 1");
  // Holds the button for two seconds, which covers the half second before the first repeat and the
  // repeats after it.
  RunUntil([] { return false; }, 2);
  Xdotool("mouseup 1");
  RunUntil([] { return false; }, 0.1);
  // Six pages of 17 make 102: 17, 34, 51, 68, 85, 102, with one OnChange for each. Paging on while
  // the button is held would raise both numbers.
  EXPECT_EQ(bar->Position(), 102);
  EXPECT_EQ(changes, 6);
}

TEST_F(GuiTest, OpenDialogFiltersAndItsTestAnswer) {
  // Descriptions and patterns alternate between the bars. Patterns that all start with "*." share
  // one pair of braces around their extensions; if one does not, as in the third case, the braces
  // hold the whole patterns.
  EXPECT_EQ(TOpenDialog::FilterToFltk("Sound Files|*.wav;*.mid"), "Sound Files\t*.{wav,mid}");
  EXPECT_EQ(TOpenDialog::FilterToFltk("Wave|*.wav|All|*.*"), "Wave\t*.wav\nAll\t*.*");
  EXPECT_EQ(TOpenDialog::FilterToFltk("Odd|a*.wav;*.mid"), "Odd\t{a*.wav,*.mid}");
  EXPECT_EQ(TOpenDialog::FilterToFltk(""), "");
  TOpenDialog dlg(nullptr);
  dlg.SetFileName("keep.wav");
  // The variable answers in place of the user, so no dialog has to be worked. An empty answer
  // counts as cancelling: Execute is false and the earlier file name stays.
  setenv("QUBA_OPEN_DIALOG_ANSWER", "", 1);
  EXPECT_FALSE(dlg.Execute());
  EXPECT_EQ(dlg.FileName(), "keep.wav");
  setenv("QUBA_OPEN_DIALOG_ANSWER", "/tmp/BRAVO.WAV", 1);
  EXPECT_TRUE(dlg.Execute());
  EXPECT_EQ(dlg.FileName(), "/tmp/BRAVO.WAV");
  unsetenv("QUBA_OPEN_DIALOG_ANSWER");
}

TEST_F(GuiTest, ShowMessageGoesToTheLogWithoutBlocking) {
  // A folder of its own: other test runs on the machine use the same temporary folder.
  char folder[] = "/tmp/quba-fw-messages-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string log = std::string(folder) + "/messages.log";
  setenv("QUBA_MESSAGE_LOG", log.c_str(), 1);
  ShowMessage("Quba AVI Missing. Re-install");
  ShowMessage("second");
  unsetenv("QUBA_MESSAGE_LOG");
  std::ifstream in(log);
  // The extra parentheses around the first argument keep the line from being parsed as a function
  // declaration.
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(all, "Quba AVI Missing. Re-install\nsecond\n");
  std::filesystem::remove_all(folder);
}

namespace {
// Holds copies, because the structure a hook is handed is valid only during the call.
std::vector<CWPSTRUCT> gSeen;
HHOOK gWatch = nullptr;
LRESULT Watch(int code, WPARAM w, LPARAM l) {
  gSeen.push_back(*reinterpret_cast<CWPSTRUCT*>(l));
  return CallNextHookEx(gWatch, code, w, l);
}
// Hooks see the messages of other windows as well, so a match needs both the handle and the
// message.
bool Saw(HWND h, UINT msg) {
  for (const CWPSTRUCT& c : gSeen)
    if (c.hwnd == h && c.message == msg) return true;
  return false;
}
}  // namespace

TEST_F(GuiTest, ResizingAButtonIsSeenByHooksAndRepaintsWhatItUncovered) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 120, 80);
  auto* button = new TButton(&form);
  button->SetParent(&form);
  button->SetBounds(10, 10, 60, 30);
  form.Show();
  // Lets the first painting finish before the hook goes in, so that a WM_PAINT seen later comes
  // from the resize.
  ASSERT_TRUE(RunUntil([&] { return !form.NeedsPaint(); }));
  gSeen.clear();
  gWatch = SetWindowsHookExA(WH_CALLWNDPROC, Watch, nullptr, GetCurrentThreadId());
  // Only the width changes, from 60 to 40. The position stays, hence no WM_MOVE, and x 50 to 69 of
  // the form are uncovered and have to be repainted.
  button->SetBounds(10, 10, 40, 30);
  EXPECT_TRUE(Saw(button->Handle(), WM_WINDOWPOSCHANGED));
  EXPECT_TRUE(Saw(button->Handle(), WM_SIZE));
  EXPECT_FALSE(Saw(button->Handle(), WM_MOVE));
  // The size messages were sent during SetBounds, whereas the form's painting needs the loop to
  // run.
  ASSERT_TRUE(RunUntil([&] { return Saw(form.Handle(), WM_PAINT); }));
  EXPECT_TRUE(Saw(form.Handle(), WM_ERASEBKGND));
  UnhookWindowsHookEx(gWatch);
  // PaintTo shows the standard control as FLTK draws it, over the form's colour.
  gfx::Surface target(120, 80, 0);
  HDC dc = create_surface_dc(&target);
  form.PaintTo(dc, 0, 0);
  DeleteDC(dc);
  gfx::Pixel face = colorref_to_pixel(ColorToRGB(clBtnFace));
  EXPECT_EQ(target.at(100, 60), face);
  // Counts the pixels in the button's 40 x 30 area that are not the plain face colour; a button
  // that was not drawn would give 0.
  int differs = 0;
  for (int y = 10; y < 40; ++y)
    for (int x = 10; x < 50; ++x) differs += target.at(x, y) != face;
  EXPECT_GT(differs, 20);  // the button's frame and caption
}

namespace {
// Watches the message box of the test from inside its modal loop and closes it once it
// has been seen on the screen (it took the activation from the form) and has served the
// posted message, or after a bound so that a box that never does fails the test instead
// of hanging it.
struct BoxWatch {
  // Points at the counter in the test's stack frame, which the message handler raises while the
  // box's loop runs.
  const int* posted;
  bool deactivated = false;
  std::chrono::steady_clock::time_point deadline;
};
void CloseBoxWhenServed(void* data) {
  auto* watch = static_cast<BoxWatch*>(data);
  // Once set, the flag stays set, so it is enough that one look found no active form.
  if (quba::Screen->ActiveForm() == nullptr) watch->deactivated = true;
  const bool served = watch->deactivated && *watch->posted >= 1;
  if (served || std::chrono::steady_clock::now() > watch->deadline) {
    // The box is the one FLTK window that is not a window class of the framework. Hiding it ends
    // the modal loop, and returning without a new timeout ends the watch.
    for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w))
      if (!dynamic_cast<detail::QubaWindow*>(w)) {
        w->hide();
        return;
      }
  }
  // FLTK timeouts fire once, so the watch has to ask for its next look itself.
  Fl::repeat_timeout(0.02, CloseBoxWhenServed, data);
}
}  // namespace

TEST_F(GuiTest, AMessageBoxServesPostedMessagesAndTheFormIsActivatedAgainAfterIt) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 100, 80);
  int activations = 0, posted = 0;
  form.OnActivate = [&](TObject*) { ++activations; };
  form.SetMessageHandler(WM_USER + 3, [&](TMessage&) { ++posted; });
  form.Show();
  EXPECT_EQ(activations, 1);
  HWND h = form.Handle();
  // The delay makes it likely that the box is already up when the message is posted, so that the
  // box's own loop has to serve it.
  std::thread poster([h] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    PostMessage(h, WM_USER + 3, 0, 0);
  });
  BoxWatch watch{&posted, false, std::chrono::steady_clock::now() + std::chrono::seconds(30)};
  Fl::add_timeout(0.02, CloseBoxWhenServed, &watch);
  ShowMessage("a box");  // modal: returns when CloseBoxWhenServed hides it
  // A timeout still pending here would later be called with a pointer to watch after it has left
  // the stack.
  Fl::remove_timeout(CloseBoxWhenServed, &watch);
  poster.join();
  EXPECT_TRUE(watch.deactivated) << "the box took the activation while it was up";
  EXPECT_EQ(posted, 1);  // dispatched inside the box's own loop
  // The second activation comes when the form gets the activation back from the closed box, which
  // may take some loop steps.
  ASSERT_TRUE(RunUntil([&] { return activations == 2; }));
}

TEST_F(GuiTest, TextIsDrawnInTheFontColourAndAutoSizedLabelsFitTheirText) {
  TBitmap b;
  b.SetSize(80, 30);
  b.Canvas().Font().SetColor(clRed);
  // A negative height gives the size of the characters themselves, without the leading above them.
  b.Canvas().Font().SetHeight(-14);
  // With a clear brush no background is filled behind the text, so what is not white must come
  // from the glyphs.
  b.Canvas().Brush().SetStyle(bsClear);
  b.Canvas().TextOut(2, 2, "Quba");
  int red = 0, outside = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 80; ++x) {
      COLORREF c = COLORREF(b.Canvas().Pixel(x, y));
      // Smoothed edges blend red with white and may miss these limits, so only strongly red pixels
      // count as text.
      bool reddish = GetRValue(c) > 200 && GetGValue(c) < 80;
      if (reddish && x >= 2 && y >= 2 && x < 2 + b.Canvas().TextWidth("Quba")) ++red;
      // Anything not white to the right of the measured text or below it counts as spilled, with
      // one pixel of tolerance on both sides.
      if (c != RGB(255, 255, 255) && (x >= 2 + b.Canvas().TextWidth("Quba") + 1 || y >= 2 + b.Canvas().TextHeight("Quba") + 1))
        ++outside;
    }
  EXPECT_GT(red, 15);
  EXPECT_EQ(outside, 0);

  TForm form(nullptr);
  auto* label = new TLabel(&form);
  label->SetParent(&form);
  label->SetCaption("No Midi Devices!");
  int wide = label->Width();
  EXPECT_GT(wide, 40);
  label->SetCaption("Can");
  EXPECT_LT(label->Width(), wide);
  label->SetAutoSize(false);
  label->SetCaption("Can Play Midi and more");
  // With automatic sizing off the label keeps the width it had for "Can", although the new caption
  // is longer than the first one.
  EXPECT_LT(label->Width(), wide);
}

// A label sized to its text shows all of it: its last glyph reaches the label's right edge.
TEST_F(GuiTest, ALabelSizedToItsTextShowsItWhole) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 200, 40);
  auto* label = new TLabel(&form);
  label->SetParent(&form);
  // Far too small for the caption, so the label has to grow when the caption is set.
  label->SetBounds(10, 10, 10, 10);
  label->SetCaption("Select Music File");
  form.Show();
  ASSERT_TRUE(RunUntil([&] { return !form.NeedsPaint(); }));
  gfx::Surface target(200, 40, 0);
  HDC dc = create_surface_dc(&target);
  form.PaintTo(dc, 0, 0);
  DeleteDC(dc);
  // Counts dark pixels over the label's full height, from column x0 up to but not including x1.
  auto ink = [&](int x0, int x1) {
    int n = 0;
    for (int y = label->Top(); y < label->Top() + label->Height(); ++y)
      for (int x = x0; x < x1; ++x) n += gfx::pixel_r(target.at(x, y)) < 100;
    return n;
  };
  // One past the label's last column, so right - 3 to right are its last three columns.
  const int right = label->Left() + label->Width();
  EXPECT_GT(ink(label->Left(), label->Left() + 3), 0) << "the text starts at the left edge";
  EXPECT_GT(ink(right - 3, right), 0) << "the end of the text is cut off";
}

namespace {
// A stored form names its handlers and controls as text. Publishing them here is what lets the
// loader connect those names to this class's methods and to butOK.
class TStoredForm : public TForm {
  QUBA_CLASS(TStoredForm, TForm)
  explicit TStoredForm(TComponent* o) : TForm(o) {
    PublishMethod("FormCreate", &TStoredForm::FormCreate);
    PublishMethod("FormActivate", &TStoredForm::FormActivate);
    PublishMethod("OkClick", &TStoredForm::OkClick);
    PublishField("butOK", butOK);
  }
  // Notes whether the form is already visible, which tells creating before showing from the
  // reverse.
  void FormCreate(TObject*) { log.push_back(std::string("create ") + (Showing() ? "shown" : "hidden")); }
  void FormActivate(TObject*) { log.push_back("activate"); }
  void OkClick(TObject*) { log.push_back("ok"); }
  TButton* butOK = nullptr;
  std::vector<std::string> log;
};
// The class macro declares this function, so it needs a body even though there are no further
// properties to register.
void TStoredForm::RegisterProperties(TClassBuilder<TStoredForm>&) {}
}  // namespace

// Tab and Shift+Tab follow TabOrder over the controls that can take the focus (TabStop,
// shown, enabled), wrapping around; Enter clicks the focused button or else the default
// one, Escape the cancel button, whatever has the focus.
TEST_F(GuiTest, TabOrderAndTheDefaultAndCancelButtons) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 300, 200);
  std::vector<std::string> clicks;
  auto button = [&](const char* name, int tab) {
    auto* b = new TButton(&form);
    b->SetParent(&form);
    b->SetName(name);
    b->SetBounds(10 + 40 * tab, 10, 35, 25);
    b->SetTabOrder(tab);
    b->OnClick = [&clicks, b](TObject*) { clicks.push_back(b->Name()); };
    return b;
  };
  // Created before "ok" but with a later tab order, so the order of creation and the tab order
  // give different answers.
  TButton* later = button("later", 2);
  TButton* ok = button("ok", 0);
  ok->SetDefault(true);
  auto* box = new TCheckBox(&form);
  box->SetParent(&form);
  box->SetBounds(10, 50, 80, 20);
  box->SetTabOrder(1);
  // Numbers 3 to 5 go to one control each that is disabled, hidden or not a tab stop; going from
  // "later" at 2 must lead straight to the bar at 6.
  button("disabled", 3)->SetEnabled(false);
  button("hidden", 4)->SetVisible(false);
  button("no_stop", 5)->SetTabStop(false);
  auto* bar = new TTrackBar(&form);
  bar->SetParent(&form);
  bar->SetBounds(10, 80, 150, 30);
  bar->SetTabOrder(6);
  TButton* cancel = button("cancel", 7);
  cancel->SetCancel(true);
  form.Show();
  ASSERT_TRUE(RunUntil([&] { return form.XWindow() != 0; }));

  // The list ends with its first entry again, so the pairs include the wrap from cancel to ok.
  // Each pair is checked in both directions.
  const std::vector<TWinControl*> forward = {ok, box, later, bar, cancel, ok};
  for (std::size_t i = 0; i + 1 < forward.size(); ++i) {
    EXPECT_EQ(form.FindNextControl(forward[i], true), forward[i + 1]) << i;
    EXPECT_EQ(form.FindNextControl(forward[i + 1], false), forward[i]) << i;
  }
  // Without a starting control the search begins at the first entry, or at the last when going
  // backwards.
  EXPECT_EQ(form.FindNextControl(nullptr, true), ok);
  EXPECT_EQ(form.FindNextControl(nullptr, false), cancel);

  // The keys as the user presses them: the focus starts on the first in the tab order.
  ASSERT_TRUE(RunUntil([&] { return ok->Focused(); }));
  const std::string w = " --window " + std::to_string(form.XWindow()) + " ";
  const struct {
    const char* key;
    TWinControl* focused;
    const char* clicked;  // "" for none
  } keys[] = {
      {"Tab", box, ""},      {"shift+Tab", ok, ""},      {"shift+Tab", cancel, ""},
      {"Tab", ok, ""},       {"Tab", box, ""},           {"Return", box, "ok"},
      {"Tab", later, ""},    {"Return", later, "later"}, {"Tab", bar, ""},
      {"Return", bar, "ok"}, {"Escape", bar, "cancel"},  {"Tab", cancel, ""},
  };
  // The focus carries over from key to key. Return on the check box or the bar clicks the default
  // "ok" and on "later" clicks that button itself, while Escape clicks "cancel" without moving the
  // focus.
  for (const auto& k : keys) {
    clicks.clear();
    Xdotool(std::string("key") + w + k.key);
    EXPECT_TRUE(RunUntil([&] {
      return k.focused->Focused() && (*k.clicked == 0 || !clicks.empty());
    })) << k.key
        << " to " << k.focused->Name();
    // Leaves a moment for a click that should not come, or for a second one, before the clicks are
    // counted.
    RunUntil([] { return false; }, 0.05);
    EXPECT_EQ(clicks.empty() ? std::string() : clicks.front(), k.clicked) << k.key;
    EXPECT_LE(clicks.size(), 1u) << k.key;
  }
}

TEST_F(GuiTest, AStoredVisibleFormShowsAfterOnCreateAndEnterClicksItsDefaultButton) {
  TFormObject tree;
  tree.name = "frmStored";
  tree.className = "TStoredForm";
  tree.properties = {{"BorderStyle", TFormValue::MakeIdent("bsDialog"), 2},
                     {"ClientWidth", TFormValue::MakeInteger(200), 3},
                     {"ClientHeight", TFormValue::MakeInteger(100), 4},
                     {"Position", TFormValue::MakeIdent("poScreenCenter"), 5},
                     {"Visible", TFormValue::MakeBoolean(true), 6},
                     {"OnCreate", TFormValue::MakeIdent("FormCreate"), 7},
                     {"OnActivate", TFormValue::MakeIdent("FormActivate"), 8}};
  TFormObject ok;
  ok.name = "butOK";
  ok.className = "TButton";
  ok.properties = {{"Caption", TFormValue::MakeString("OK"), 10},
                   {"Default", TFormValue::MakeBoolean(true), 11},
                   {"OnClick", TFormValue::MakeIdent("OkClick"), 12}};
  tree.children.push_back(ok);
  // The loader keeps its own copy of the tree and answers for this one class only.
  SetFormResourceLoader([tree](const std::string& cls) -> std::optional<TFormObject> {
    if (cls == "TStoredForm") return tree;
    return std::nullopt;
  });
  std::unique_ptr<TStoredForm> f(MakeForm<TStoredForm>(nullptr));
  // Taken out before the first check, so that a failing test does not leave it in place for later
  // forms.
  SetFormResourceLoader(nullptr);
  ASSERT_NE(f->butOK, nullptr);
  EXPECT_EQ(f->Name(), "frmStored");
  EXPECT_TRUE(f->Showing());
  // This gives 300, which holds only if the form's outer width equals its client width of 200.
  EXPECT_EQ(f->Left(), (800 - 200) / 2);  // centred on the 800 x 600 screen
  ASSERT_GE(f->log.size(), 2u);
  // OnCreate found the form still hidden although Visible is stored as true, so showing is put off
  // until after it.
  EXPECT_EQ(f->log[0], "create hidden");
  EXPECT_EQ(f->log[1], "activate");
  ASSERT_TRUE(RunUntil([&] { return f->XWindow() != 0; }));
  Xdotool("key --window " + std::to_string(f->XWindow()) + " Return");
  // The test gives no control the focus itself; Return has to get to the published OkClick by way
  // of the default button.
  ASSERT_TRUE(RunUntil([&] { return f->log.back() == "ok"; }));
}
