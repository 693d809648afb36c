// TTrackBar on FLTK's slider, TProgressBar on FLTK's progress bar.
#include "framework/comctrls.h"


#include <algorithm>
#include <cmath>

#include "framework/application.h"
#include "framework/fltk_peer.h"
#include "framework/message_queue.h"

#include <FL/Fl_Progress.H>
#include <FL/Fl_Slider.H>
#include <FL/fl_draw.H>

namespace quba {

static const TEnumNames<TTrackBarOrientation> kTrackOrient = {{"trHorizontal", trHorizontal}, {"trVertical", trVertical}};
static const TEnumNames<TTickMark> kTickMarks = {{"tmBottomRight", tmBottomRight}, {"tmTopLeft", tmTopLeft}, {"tmBoth", tmBoth}};
static const TEnumNames<TTickStyle> kTickStyles = {{"tsNone", tsNone}, {"tsAuto", tsAuto}, {"tsManual", tsManual}};
static const TEnumNames<TProgressBarOrientation> kProgOrient = {{"pbHorizontal", pbHorizontal}, {"pbVertical", pbVertical}};

void TTrackBar::RegisterProperties(TClassBuilder<TTrackBar>& b) {
  b.Integer("Frequency", &TTrackBar::SetFrequency);
  b.Integer("LineSize", &TTrackBar::SetLineSize);
  b.Integer("Max", &TTrackBar::SetMax);
  b.Integer("Min", &TTrackBar::SetMin);
  b.Enum("Orientation", &TTrackBar::SetOrientation, kTrackOrient);
  b.Integer("PageSize", &TTrackBar::SetPageSize);
  b.Integer("Position", &TTrackBar::SetPosition);
  b.Enum("TickMarks", &TTrackBar::SetTickMarks, kTickMarks);
  b.Enum("TickStyle", &TTrackBar::SetTickStyle, kTickStyles);
  b.Event("OnChange", &TTrackBar::OnChange);
  // These names are registered without a setter, so no state of the bar comes from them.
  b.DesignOnly("SelEnd");
  b.DesignOnly("SelStart");
  b.DesignOnly("ThumbLength");
}

void TProgressBar::RegisterProperties(TClassBuilder<TProgressBar>& b) {
  b.Integer("Min", &TProgressBar::SetMin);
  b.Integer("Max", &TProgressBar::SetMax);
  b.Enum("Orientation", &TProgressBar::SetOrientation, kProgOrient);
  b.Integer("Position", &TProgressBar::SetPosition);
  b.Integer("Step", &TProgressBar::SetStep);
  b.DesignOnly("Smooth");
}

// Sets one end of a range; the other end and the position follow so that
// min <= position <= max holds. False when nothing changed.
static bool SetRangeEnd(int& min, int& max, int& pos, int v, bool settingMin) {
  // The reference picks the end being set, so both SetMin and SetMax share the steps below.
  int& end = settingMin ? min : max;
  if (v == end) return false;
  end = v;
  // The end just set wins and drags the other along. With 0..10 and position 5, setting max to -3
  // makes the range -3..-3 and the position -3.
  if (max < min) (settingMin ? max : min) = v;
  // The ends must be in order before this call, because std::clamp is undefined when its low bound
  // exceeds its high one. The position setters rely on that order too.
  pos = std::clamp(pos, min, max);
  return true;
}

namespace detail {

// A slider that draws the bar's tick marks beside the track.
class QubaSlider : public Fl_Slider {
 public:
  explicit QubaSlider(TTrackBar* c) : Fl_Slider(c->Left(), c->Top(), c->Width(), c->Height()), bar(c) {
    // Asks FLTK to run the callback at each change of value during a drag, not just on release.
    when(FL_WHEN_CHANGED);
    callback([](Fl_Widget*, void* data) {
      auto* self = static_cast<QubaSlider*>(data);
      CallbackScope scope;
      TTrackBar* b = self->bar;
      // FLTK keeps slider values as doubles, so the value is rounded to the nearest integer rather
      // than cut off. It is read before SafeCall, and the lambda carries copies of the bar pointer
      // and the number.
      int v = int(std::lround(self->value()));
      SafeCall(b, [b, v] { b->UserMoved(v); });
    }, this);
  }
  void draw() override {
    Fl_Slider::draw();
    // A frequency of zero or less would keep the loop below from reaching Max, and an empty range
    // would divide by zero.
    if (bar->TickStyle() == tsNone || bar->Frequency() <= 0 || bar->Max() <= bar->Min()) return;
    fl_color(FL_BLACK);
    bool vertical = bar->Orientation() == trVertical;
    int span = vertical ? h() : w();
    // Marks are counted from Min, so Max gets one only when the range is a multiple of the
    // frequency: 0..10 with frequency 3 marks 0, 3, 6 and 9.
    for (int v = bar->Min(); v <= bar->Max(); v += bar->Frequency()) {
      // Scales onto the pixels 0..span-1, so Max lands on the last pixel inside the widget. At
      // width 150 and range 0..10, value 5 gives 5 * 149 / 10 = 74 and value 10 gives 149. The
      // product is taken in long long because a wide range times the span can exceed an int.
      int pos = int((long long)(v - bar->Min()) * (span - 1) / (bar->Max() - bar->Min()));
      // First is the top or left edge, second the bottom or right one; tmBoth passes both tests.
      bool first = bar->TickMarks() != tmBottomRight, second = bar->TickMarks() != tmTopLeft;
      if (vertical) {
        if (first) fl_line(x(), y() + pos, x() + 2, y() + pos);
        if (second) fl_line(x() + w() - 3, y() + pos, x() + w() - 1, y() + pos);
      } else {
        if (first) fl_line(x() + pos, y(), x() + pos, y() + 2);
        if (second) fl_line(x() + pos, y() + h() - 3, x() + pos, y() + h() - 1);
      }
    }
  }
  TTrackBar* bar;
};

class TTrackPeer : public TPeer {
 public:
  explicit TTrackPeer(TTrackBar* c) : TPeer(c), bar(c) {
    // FLTK adds a new widget to whichever group is current; clearing it keeps the slider from
    // landing in an unrelated one.
    Fl_Group::current(nullptr);
    slider = new QubaSlider(c);
  }
  ~TTrackPeer() override { DestroyWidget(slider); }
  Fl_Widget* widget() override { return slider; }
  // Copies the bar's state into the widget, never the other way. Setting an FLTK value from code
  // does not run the widget's callback, so this cannot come back through UserMoved.
  void SyncProps() override {
    TPeer::SyncProps();
    slider->type(bar->Orientation() == trVertical ? FL_VERT_NICE_SLIDER : FL_HOR_NICE_SLIDER);
    slider->bounds(bar->Min(), bar->Max());
    // Whole steps keep the slider on integers, matching the bar's int position.
    slider->step(1);
    slider->value(bar->Position());
    slider->redraw();
  }
  QubaSlider* slider;
  TTrackBar* bar;
};

class TProgressPeer : public TPeer {
 public:
  explicit TProgressPeer(TProgressBar* c) : TPeer(c), bar(c) {
    // As for the track bar, keeps the widget out of any group that happens to be current.
    Fl_Group::current(nullptr);
    progress = new Fl_Progress(c->Left(), c->Top(), c->Width(), c->Height());
    progress->selection_color(fl_rgb_color(0, 0, 128));
  }
  ~TProgressPeer() override { DestroyWidget(progress); }
  Fl_Widget* widget() override { return progress; }
  void SyncProps() override {
    TPeer::SyncProps();
    progress->minimum(float(bar->Min()));
    progress->maximum(float(bar->Max()));
    progress->value(float(bar->Position()));
    progress->redraw();
  }
  Fl_Progress* progress;
  TProgressBar* bar;
};

}  // namespace detail

TTrackBar::TTrackBar(TComponent* AOwner) : TWinControl(AOwner) {
  // The fields are written directly, so construction does not go through the setters or Changed.
  FWidth = 150;
  FHeight = 45;
  FTabStop = true;
}

std::unique_ptr<detail::TPeer> TTrackBar::CreatePeer() { return std::make_unique<detail::TTrackPeer>(this); }
void TTrackBar::Changed() { TWinControl::Changed(); }

// While csLoading is set the bounds stay as they are, since a stored form supplies its own width
// and height. Afterwards a 150 by 45 bar becomes 45 by 150.
void TTrackBar::SetOrientation(TTrackBarOrientation v) {
  if (v == FOrientation) return;
  FOrientation = v;
  // Turning the bar swaps its width and height, as the platform's does.
  if (!ComponentState().Contains(csLoading)) SetBounds(FLeft, FTop, FHeight, FWidth);
  Changed();
}

void TTrackBar::SetMin(int v) {
  if (SetRangeEnd(FMin, FMax, FPosition, v, true)) Changed();
}

void TTrackBar::SetMax(int v) {
  if (SetRangeEnd(FMin, FMax, FPosition, v, false)) Changed();
}

void TTrackBar::SetPosition(int v) {
  // Clamping comes before the comparison, so an out-of-range request at the limit changes nothing.
  // It uses the range of the moment: with 0..10, 50 is stored as 10, and a later SetMax(100)
  // leaves it at 10.
  v = std::clamp(v, FMin, FMax);
  if (v == FPosition) return;
  FPosition = v;
  Changed();
}

void TTrackBar::SetPageSize(int v) { FPageSize = v; }
void TTrackBar::SetLineSize(int v) { FLineSize = v; }

void TTrackBar::SetFrequency(int v) {
  if (v == FFrequency) return;
  FFrequency = v;
  Changed();
}

void TTrackBar::SetTickMarks(TTickMark v) {
  if (v == FTickMarks) return;
  FTickMarks = v;
  Changed();
}

void TTrackBar::SetTickStyle(TTickStyle v) {
  if (v == FTickStyle) return;
  FTickStyle = v;
  Changed();
}

// Does not call Changed, because the slider already shows the new value. FPosition is stored
// before OnChange runs, so a handler reading Position sees the new value.
void TTrackBar::UserMoved(int v) {
  v = std::clamp(v, FMin, FMax);
  if (v == FPosition) return;
  FPosition = v;
  if (OnChange) OnChange(this);
}

TProgressBar::TProgressBar(TComponent* AOwner) : TWinControl(AOwner) {
  FWidth = 150;
  FHeight = 16;
}

std::unique_ptr<detail::TPeer> TProgressBar::CreatePeer() { return std::make_unique<detail::TProgressPeer>(this); }
void TProgressBar::Changed() { TWinControl::Changed(); }

void TProgressBar::SetMin(int v) {
  if (SetRangeEnd(FMin, FMax, FPosition, v, true)) Changed();
}

void TProgressBar::SetMax(int v) {
  if (SetRangeEnd(FMin, FMax, FPosition, v, false)) Changed();
}

void TProgressBar::SetPosition(int v) {
  // StepIt also ends here, so stepping past Max stops at Max: 95 plus a step of 10 gives 100 in
  // the default range.
  v = std::clamp(v, FMin, FMax);
  if (v == FPosition) return;
  FPosition = v;
  Changed();
}

void TProgressBar::SetOrientation(TProgressBarOrientation v) {
  if (v == FOrientation) return;
  FOrientation = v;
  Changed();
}

}  // namespace quba
