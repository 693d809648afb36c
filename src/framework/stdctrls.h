// The standard controls of a dialog: labels, push buttons, check boxes.
#pragma once

#include "framework/controls.h"

namespace quba {

enum TAlignment { taLeftJustify, taRightJustify, taCenter };
enum TTextLayout { tlTop, tlCenter, tlBottom };

// A line of text without a window, shown by its parent. With AutoSize the control takes
// the text's size whenever Caption or Font change.
class TCustomLabel : public TGraphicControl {
  QUBA_CLASS(TCustomLabel, TGraphicControl)
  explicit TCustomLabel(TComponent* AOwner);
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool v);
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment v);
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool v);
  bool WordWrap() const { return FWordWrap; }
  void SetWordWrap(bool v);
  TTextLayout Layout() const { return FLayout; }
  void SetLayout(TTextLayout v);
  // Resizes to the text now (AutoSize does it by itself).
  void AdjustBounds();

 protected:
  std::unique_ptr<detail::TPeer> CreatePeer() override;
  void Changed() override;
  void Loaded() override;

 private:
  bool FAutoSize = true;
  TAlignment FAlignment = taLeftJustify;
  bool FTransparent = false;
  bool FWordWrap = false;
  TTextLayout FLayout = tlTop;
};

class TLabel : public TCustomLabel {
  QUBA_CLASS(TLabel, TCustomLabel)
  explicit TLabel(TComponent* AOwner) : TCustomLabel(AOwner) {}
};

// A push button. Default: Enter anywhere on its form clicks it (unless another button has
// the focus, which Enter then clicks); Cancel: Escape clicks it. Space clicks the button
// with the focus. ModalResult, when not 0, is given to the form.
class TButton : public TWinControl {
  QUBA_CLASS(TButton, TWinControl)
  explicit TButton(TComponent* AOwner);
  bool Default() const { return FDefault; }
  void SetDefault(bool v);
  bool Cancel() const { return FCancel; }
  void SetCancel(bool v);
  int ModalResult() const { return FModalResult; }
  void SetModalResult(int v) { FModalResult = v; }
  // Runs the click as a user's click does (OnClick; exceptions propagate to the caller).
  void Click() override;
  bool DialogKey(WORD Key, TWinControl* Focused) override;

 protected:
  std::unique_ptr<detail::TPeer> CreatePeer() override;
  void Changed() override;

 private:
  bool FDefault = false;
  bool FCancel = false;
  int FModalResult = 0;
};

enum TCheckBoxState { cbUnchecked, cbChecked, cbGrayed };

// A check box. Setting State (or Checked) to another value runs Click (OnClick) after the
// change, exactly as the user's click does; setting the value it has runs nothing. A
// user's click toggles the state through the same setter.
class TCheckBox : public TWinControl {
  QUBA_CLASS(TCheckBox, TWinControl)
  explicit TCheckBox(TComponent* AOwner);
  bool Checked() const { return FState == cbChecked; }
  void SetChecked(bool v) { SetState(v ? cbChecked : cbUnchecked); }
  TCheckBoxState State() const { return FState; }
  void SetState(TCheckBoxState v);
  bool AllowGrayed() const { return FAllowGrayed; }
  void SetAllowGrayed(bool v) { FAllowGrayed = v; }
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment v);

 protected:
  std::unique_ptr<detail::TPeer> CreatePeer() override;
  void Changed() override;

 private:
  friend class detail::TPeer;
  TCheckBoxState FState = cbUnchecked;
  bool FAllowGrayed = false;
  TAlignment FAlignment = taRightJustify;
};

}  // namespace quba
