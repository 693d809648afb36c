// TCustomLabel/TLabel, TButton, TCheckBox on FLTK's box, button and check button.
#include "framework/stdctrls.h"


#include "framework/application.h"
#include "framework/fltk_peer.h"
#include "framework/display.h"
#include "framework/message_queue.h"

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/fl_draw.H>

namespace quba {

// The setters registered through Enum keep a reference to their name table, not a copy, so these
// tables need static storage.
static const TEnumNames<TAlignment> kAlignments = {
    {"taLeftJustify", taLeftJustify}, {"taRightJustify", taRightJustify}, {"taCenter", taCenter}};
static const TEnumNames<TTextLayout> kLayouts = {{"tlTop", tlTop}, {"tlCenter", tlCenter}, {"tlBottom", tlBottom}};
static const TEnumNames<TCheckBoxState> kCheckStates = {
    {"cbUnchecked", cbUnchecked}, {"cbChecked", cbChecked}, {"cbGrayed", cbGrayed}};

// Publishes nothing, so a descendant decides which of the label's properties a stored form may
// set; TLabel publishes them below.
void TCustomLabel::RegisterProperties(TClassBuilder<TCustomLabel>&) {}

void TLabel::RegisterProperties(TClassBuilder<TLabel>& b) {
  b.Enum("Alignment", &TLabel::SetAlignment, kAlignments);
  b.Boolean("AutoSize", &TLabel::SetAutoSize);
  b.Enum("Layout", &TLabel::SetLayout, kLayouts);
  b.Boolean("Transparent", &TLabel::SetTransparent);
  b.Boolean("WordWrap", &TLabel::SetWordWrap);
  b.DesignOnly("FocusControl");
  b.DesignOnly("ShowAccelChar");
}

void TButton::RegisterProperties(TClassBuilder<TButton>& b) {
  b.Boolean("Cancel", &TButton::SetCancel);
  b.Boolean("Default", &TButton::SetDefault);
  b.Integer("ModalResult", &TButton::SetModalResult);
}

void TCheckBox::RegisterProperties(TClassBuilder<TCheckBox>& b) {
  b.Enum("Alignment", &TCheckBox::SetAlignment, kAlignments);
  b.Boolean("AllowGrayed", &TCheckBox::SetAllowGrayed);
  b.Boolean("Checked", &TCheckBox::SetChecked);
  // Checked and State both end in SetState, so when a stored form holds both, the one stored later
  // decides.
  b.Enum("State", &TCheckBox::SetState, kCheckStates);
}

namespace detail {

// A label's text starts at its left edge, as the class library draws it: FLTK's own label
// drawing keeps 3 pixels free on each side of left- and right-aligned text, which would
// cut the end off a label sized to its text.
class LabelBox : public Fl_Box {
 public:
  using Fl_Box::Fl_Box;
  void draw() override {
    draw_box();
    if (!label()) return;
    fl_font(labelfont(), labelsize());
    // active_r also looks at the parents, so a label inside a disabled container is greyed too.
    fl_color(active_r() ? labelcolor() : fl_inactive(labelcolor()));
    fl_push_clip(x(), y(), w(), h());
    // The final 0 turns FLTK's symbols off, so an "@" in a caption is drawn as it stands.
    // AdjustBounds measures with the same setting; the two must agree or the size will not fit the
    // text.
    fl_draw(label(), x(), y(), w(), h(), Fl_Align(align() & ~FL_ALIGN_INSIDE), nullptr, 0);
    fl_pop_clip();
  }
};

class TLabelPeer : public TPeer {
 public:
  explicit TLabelPeer(TCustomLabel* c) : TPeer(c), label(c) {
    // FLTK adds a new widget to the group currently open. Clearing it keeps the box out of a group
    // that happens to be open; the other peers here do the same.
    Fl_Group::current(nullptr);
    box = new LabelBox(c->Left(), c->Top(), c->Width(), c->Height());
  }
  ~TLabelPeer() override { DestroyWidget(box); }
  Fl_Widget* widget() override { return box; }
  void SyncProps() override {
    TPeer::SyncProps();
    // copy_label gives the widget its own copy, so it does not depend on the caption's string
    // staying alive.
    box->copy_label(label->Caption().c_str());
    box->box(label->Transparent() ? FL_NO_BOX : FL_FLAT_BOX);
    int align = FL_ALIGN_INSIDE | FL_ALIGN_CLIP;
    // Centre is the absence of a side bit in FLTK, hence the 0 here and for tlCenter below. A
    // right-justified label with tlBottom gets RIGHT and BOTTOM, while a centred one with tlCenter
    // gets neither kind of bit.
    align |= label->Alignment() == taCenter ? 0 : label->Alignment() == taRightJustify ? FL_ALIGN_RIGHT : FL_ALIGN_LEFT;
    align |= label->Layout() == tlTop ? FL_ALIGN_TOP : label->Layout() == tlBottom ? FL_ALIGN_BOTTOM : 0;
    if (label->WordWrap()) align |= FL_ALIGN_WRAP;
    box->align(Fl_Align(align));
    box->redraw_label();
  }
  Fl_Box* box;
  TCustomLabel* label;
};

class QubaButton : public Fl_Button {
 public:
  QubaButton(TButton* c) : Fl_Button(c->Left(), c->Top(), c->Width(), c->Height()), control(c) {
    callback([](Fl_Widget*, void* data) {
      auto* self = static_cast<QubaButton*>(data);
      CallbackScope scope;
      TButton* b = self->control;
      // The lambda holds the control itself, so it does not go back to the FLTK widget while Click
      // runs.
      SafeCall(b, [b] { b->Click(); });
    }, this);
  }
  TButton* control;
};

class TButtonPeer : public TPeer {
 public:
  explicit TButtonPeer(TButton* c) : TPeer(c) {
    Fl_Group::current(nullptr);
    button = new QubaButton(c);
  }
  ~TButtonPeer() override { DestroyWidget(button); }
  Fl_Widget* widget() override { return button; }
  void SyncProps() override {
    TPeer::SyncProps();
    button->color(ToFlColor(clBtnFace));
    button->copy_label(control->Caption().c_str());
  }
  QubaButton* button;
};

class QubaCheck : public Fl_Check_Button {
 public:
  QubaCheck(TCheckBox* c) : Fl_Check_Button(c->Left(), c->Top(), c->Width(), c->Height()), control(c) {
    callback([](Fl_Widget*, void* data) {
      auto* self = static_cast<QubaCheck*>(data);
      CallbackScope scope;
      TCheckBox* box = self->control;
      // FLTK has already toggled the widget when its callback runs, so this is the new value,
      // which SetState then compares with the control's old one.
      bool on = self->value() != 0;
      // The user's click goes through the state setter, which runs OnClick.
      SafeCall(box, [box, on] { box->SetState(on ? cbChecked : cbUnchecked); });
    }, this);
  }
  TCheckBox* control;
};

class TCheckPeer : public TPeer {
 public:
  explicit TCheckPeer(TCheckBox* c) : TPeer(c), box(c) {
    Fl_Group::current(nullptr);
    check = new QubaCheck(c);
  }
  ~TCheckPeer() override { DestroyWidget(check); }
  Fl_Widget* widget() override { return check; }
  void SyncProps() override {
    TPeer::SyncProps();
    check->copy_label(control->Caption().c_str());
    // Setting value from code does not run FLTK's callback, so this sync cannot lead back into
    // SetState.
    check->value(box->State() == cbChecked ? 1 : 0);
  }
  QubaCheck* check;
  TCheckBox* box;
};

}  // namespace detail

TCustomLabel::TCustomLabel(TComponent* AOwner) : TGraphicControl(AOwner) {
  FWidth = 65;
  FHeight = 17;
}

std::unique_ptr<detail::TPeer> TCustomLabel::CreatePeer() {
  return std::make_unique<detail::TLabelPeer>(this);
}

// Runs for changes that can alter the text's size. Setters that only affect how the text is placed
// or painted call TGraphicControl::Changed directly and so skip the measuring.
void TCustomLabel::Changed() {
  TGraphicControl::Changed();
  if (FAutoSize) AdjustBounds();
}

// AdjustBounds does nothing while csLoading is set, so a label read from a form is fitted here,
// once its caption, font and wrapping are all known.
void TCustomLabel::Loaded() {
  TGraphicControl::Loaded();
  if (FAutoSize) AdjustBounds();
}

// Switching on fits the label at once; switching off leaves it at its current size.
void TCustomLabel::SetAutoSize(bool v) {
  if (v == FAutoSize) return;
  FAutoSize = v;
  if (v) AdjustBounds();
}
void TCustomLabel::SetAlignment(TAlignment v) {
  if (v == FAlignment) return;
  FAlignment = v;
  TGraphicControl::Changed();
}
void TCustomLabel::SetTransparent(bool v) {
  if (v == FTransparent) return;
  FTransparent = v;
  TGraphicControl::Changed();
}
void TCustomLabel::SetWordWrap(bool v) {
  if (v == FWordWrap) return;
  FWordWrap = v;
  Changed();
}
void TCustomLabel::SetLayout(TTextLayout v) {
  if (v == FLayout) return;
  FLayout = v;
  TGraphicControl::Changed();
}

// Measures the caption in the label's font and resizes to it, keeping the top left corner. Without
// a display there is nothing to measure with, and the bounds stay as they are.
void TCustomLabel::AdjustBounds() {
  if (ComponentState().Contains(csLoading) || !detail::EnsureDisplay()) return;
  TFont& f = Font();
  Fl_Box probe(0, 0, 1, 1);
  detail::ApplyFont(&probe, f);
  fl_font(probe.labelfont(), probe.labelsize());
  // fl_measure takes w as the wrapping width, 0 meaning no wrapping, and returns the measured size
  // in w and h.
  int w = FWordWrap ? FWidth : 0, h = 0;
  // An empty caption is measured as one space to get a line's height, then given width 0, so the
  // label keeps its height while it has no text.
  fl_measure(FText.empty() ? " " : FText.c_str(), w, h, 0);
  if (FText.empty()) w = 0;
  SetBounds(FLeft, FTop, w, h);
}

TButton::TButton(TComponent* AOwner) : TWinControl(AOwner) {
  FWidth = 75;
  FHeight = 25;
  FTabStop = true;
}

std::unique_ptr<detail::TPeer> TButton::CreatePeer() { return std::make_unique<detail::TButtonPeer>(this); }
void TButton::Changed() { TWinControl::Changed(); }

void TButton::SetDefault(bool v) {
  if (v == FDefault) return;
  FDefault = v;
  Changed();
}

void TButton::SetCancel(bool v) {
  if (v == FCancel) return;
  FCancel = v;
  Changed();
}

void TButton::Click() {
  // A modal result closes a modal form; the click handler runs first.
  TWinControl::Click();
  // Read after the handler has run, so OnClick can still change the result or set it to 0 to keep
  // the form open. An exception from the handler skips this step. The button must still exist
  // here, so its handler must not delete it.
  if (FModalResult != 0)
    for (TWinControl* p = Parent(); p; p = p->Parent())
      if (auto* f = dynamic_cast<TForm*>(p)) {
        // The nearest form up the parent chain gets the result, so the button may sit inside other
        // containers.
        f->SetModalResult(FModalResult);
        break;
      }
}

// Returns true when the key was used. With the focus on a check box, Enter clicks the default
// button; with the focus on another button, the default one declines and the focused one accepts.
// Escape ignores the focus.
bool TButton::DialogKey(WORD Key, TWinControl* Focused) {
  // Enter is this button's when it has the focus, or when it is the default and no other
  // button has it.
  const bool mine = Key == VK_RETURN
                        ? Focused == this || (FDefault && !dynamic_cast<TButton*>(Focused))
                        : Key == VK_ESCAPE && FCancel;
  // A button that cannot take the focus declines its key even when it is the default or cancel
  // button.
  if (!mine || !CanFocus()) return false;
  Click();
  return true;
}

TCheckBox::TCheckBox(TComponent* AOwner) : TWinControl(AOwner) {
  FWidth = 97;
  FHeight = 17;
  FTabStop = true;
}

std::unique_ptr<detail::TPeer> TCheckBox::CreatePeer() { return std::make_unique<detail::TCheckPeer>(this); }
void TCheckBox::Changed() { TWinControl::Changed(); }

// The new state is stored and passed to Changed before Click, so a handler sees the new value. A
// handler may set State again, which nests another Click; the comparison ends this once the value
// stops changing, so a handler that flips the state every time would never finish.
void TCheckBox::SetState(TCheckBoxState v) {
  if (v == FState) return;
  FState = v;
  Changed();
  // The platform's check box raises its click from the state setter, whoever sets it,
  // except while a stored form is being read.
  if (!ComponentState().Contains(csLoading)) Click();
}

void TCheckBox::SetAlignment(TAlignment v) {
  if (v == FAlignment) return;
  FAlignment = v;
  Changed();
}

}  // namespace quba
