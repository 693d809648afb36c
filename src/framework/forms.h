// TForm: a top-level window with the events of a form, its close protocol and its stored
// form; TScreen: the primary screen and the active form.
//
// Life of a form made with Application->CreateForm (or MakeForm):
//  1. the class's constructor runs (it publishes its handler methods and component fields,
//     and may create components of its own);
//  2. AfterConstruction reads its stored form (FindFormResource(ClassName())), then runs
//     OnCreate (an exception there is shown by Application->HandleException; the form
//     stays), then shows the form when Visible was stored True;
//  3. showing it makes it the active form and runs OnActivate; so does getting the focus
//     back after another window of the program (a message box, a dialog) closes;
//  4. Close: OnCloseQuery (CanClose), then OnClose (Action, caHide by default; caFree for
//     a non-main form frees it later), then the form hides; closing the main form ends
//     Application->Run.
#pragma once

#include <functional>
#include <string>

#include "framework/controls.h"

namespace quba {

enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TBorderIcon { biSystemMenu, biMinimize, biMaximize, biHelp };
using TBorderIcons = TSet<TBorderIcon>;
enum TWindowState { wsNormal, wsMinimized, wsMaximized };
enum TPosition { poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter,
                 poDesktopCenter, poMainFormCenter, poOwnerFormCenter };
enum TCloseAction { caNone, caHide, caFree, caMinimize };
enum TFormStyle { fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop };

using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;
using TCloseQueryEvent = std::function<void(TObject* Sender, bool& CanClose)>;

class TForm : public TWinControl {
  QUBA_CLASS(TForm, TWinControl)
  explicit TForm(TComponent* AOwner);
  ~TForm() override;

  // Steps 2 of the form's life (above); MakeForm and CreateForm call it.
  virtual void AfterConstruction();
  // Runs OnDestroy once, while the form is still whole (Free, or the owner freeing it).
  void BeforeDestruction() override;

  TFormBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TFormBorderStyle v);
  TBorderIcons BorderIcons() const { return FBorderIcons; }
  void SetBorderIcons(TBorderIcons v);
  TWindowState WindowState() const { return FWindowState; }
  void SetWindowState(TWindowState v);
  TPosition Position() const { return FPosition; }
  void SetPosition(TPosition v);
  TFormStyle FormStyle() const { return FFormStyle; }
  void SetFormStyle(TFormStyle v);
  bool KeyPreview() const { return FKeyPreview; }
  void SetKeyPreview(bool v) { FKeyPreview = v; }
  // A form's client area is its whole window: Width/Height and ClientWidth/ClientHeight
  // are the same numbers (the window manager's frame is outside).
  void SetClientWidth(int v) override { SetWidth(v); }
  void SetClientHeight(int v) override { SetHeight(v); }
  TPoint ClientOrigin() const override;
  bool Showing() const override;
  void SetVisible(bool v) override;
  TCanvas& Canvas() { return *FCanvas; }
  // Keeps the window above the program's other windows and others' (override-redirect
  // when it has no border; SetWindowPos with HWND_TOPMOST sets it).
  // A window of another program (its native id) the form is drawn inside, from the time
  // it is shown, in place of a window of its own: it takes that window's place and size
  // and follows its size changes; it gets none of its input. A form whose host window no
  // longer exists when it is shown closes instead, and one whose host window is destroyed
  // while it shows closes then. 0: a window of its own (the default).
  void SetHostWindow(HWND Native) { FHostWindow = Native; }
  HWND HostWindow() const { return FHostWindow; }
  bool TopMost() const { return FTopMost; }
  void SetTopMost(bool v);
  TWinControl* ActiveControl() const { return FActiveControl; }
  void SetActiveControl(TWinControl* v);
  bool Active() const;
  // The windowed control of the form that has the keyboard focus, or none.
  TWinControl* FocusedControl() const;
  // The control after Current (before it when not GoForward) in the tab order, wrapping
  // around: the form's windowed controls by TabOrder, each container followed by its own
  // controls, taking only those with TabStop that can take the focus (shown and
  // enabled). None when there is no such control; Current none starts at an end.
  TWinControl* FindNextControl(TWinControl* Current, bool GoForward) const;
  // The keys a dialog handles itself, for every form: Tab and Shift+Tab move the focus
  // along the tab order; Enter clicks the button with the focus, or the default button
  // (Default) when the focus is on anything else; Escape clicks the cancel button
  // (Cancel). True when the key was used; with Ctrl or Alt held nothing is.
  bool DialogKey(WORD Key, TShiftState Shift);

  void Close();
  virtual bool CloseQuery();
  void Release();  // frees the form from the loop, after the current message
  // Runs the form modally (its own loop) until ModalResult is set or it closes.
  int ShowModal();
  int ModalResult() const { return FModalResult; }
  void SetModalResult(int v) { FModalResult = v; }

  TNotifyEvent OnCreate;
  TNotifyEvent OnDestroy;
  TNotifyEvent OnActivate;
  TNotifyEvent OnDeactivate;
  TNotifyEvent OnShow;
  TNotifyEvent OnHide;
  TNotifyEvent OnPaint;
  TNotifyEvent OnResize;
  TCloseQueryEvent OnCloseQuery;
  TCloseEvent OnClose;

  // Framework internals: activation as the screen tracks it.
  void Activate();
  void Deactivate();

 protected:
  virtual void DoCreate();
  virtual void DoClose(TCloseAction& Action);
  virtual void Paint();
  void PaintWindow(HDC DC) override;
  void KeyDown(WORD& Key, TShiftState Shift) override;
  std::unique_ptr<detail::TPeer> CreatePeer() override;

 private:
  void ApplyPlacement();
  TFormBorderStyle FBorderStyle = bsSizeable;
  TBorderIcons FBorderIcons{biSystemMenu, biMinimize, biMaximize};
  TWindowState FWindowState = wsNormal;
  TPosition FPosition = poDesigned;
  TFormStyle FFormStyle = fsNormal;
  bool FKeyPreview = false;
  bool FTopMost = false;
  HWND FHostWindow = 0;
  bool FCreated = true;  // false while AfterConstruction reads and creates
  bool FClosing = false;
  bool FInModal = false;
  int FModalResult = 0;
  TWinControl* FActiveControl = nullptr;
  std::unique_ptr<TCanvas> FCanvas;
};

// Constructs a form of class F with the owner and runs its AfterConstruction.
template <typename F>
F* MakeForm(TComponent* AOwner) {
  F* form = new F(AOwner);
  form->AfterConstruction();
  return form;
}

class TScreen : public TComponent {
 public:
  explicit TScreen(TComponent* AOwner) : TComponent(AOwner) {}
  std::string ClassName() const override { return "TScreen"; }
  // The primary screen in pixels, whole: the panels a desktop keeps for itself count
  // (opens the display on first use; 0 when there is none). The size of PrimaryMonitor().
  int Width() const;
  int Height() const;
  // The primary monitor's rectangle when the display is split into several monitors, else
  // the whole screen's.
  TRect PrimaryMonitor() const;
  // Covers every monitor but the primary one with a black window that takes no input, or
  // removes those covers. Does nothing with a single monitor.
  void CoverOtherMonitors(bool cover);
  TForm* ActiveForm() const { return FActiveForm; }
  int FormCount() const { return int(FForms.size()); }
  TForm* Forms(int i) const { return FForms.at(std::size_t(i)); }

  // Framework internals.
  void AddForm(TForm* f);
  void RemoveForm(TForm* f);
  void SetActiveForm(TForm* f);

 private:
  TForm* FActiveForm = nullptr;
  std::vector<TForm*> FForms;
};

extern TScreen* Screen;

}  // namespace quba
