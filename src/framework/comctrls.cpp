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

// A slider that draws the bar's tick marks beside the track. FLTK's slider moves the
// thumb to a press anywhere in the track and by one step for an arrow key; this one keeps
// FLTK's only for dragging the thumb and takes the track presses and the keys itself.
class QubaSlider : public Fl_Slider {
 public:
  explicit QubaSlider(TTrackBar* c) : Fl_Slider(c->Left(), c->Top(), c->Width(), c->Height()), bar(c) {
    when(FL_WHEN_CHANGED);
    callback([](Fl_Widget*, void* data) {
      auto* self = static_cast<QubaSlider*>(data);
      CallbackScope scope;
      TTrackBar* b = self->bar;
      int v = int(std::lround(self->value()));
      SafeCall(b, [b, v] { b->UserMoved(v); });
    }, this);
  }
  ~QubaSlider() override { Fl::remove_timeout(Repeat, this); }

  int handle(int event) override {
    switch (event) {
      case FL_KEYBOARD: {
        TTrackBarScroll kind;
        if (Fl::focus() != this || (Fl::event_state() & (FL_CTRL | FL_ALT | FL_META)) ||
            !TTrackBar::ScrollOfKey(KeyFromFltk(Fl::event_key()), kind))
          return Fl_Slider::handle(event);
        Scroll(kind);
        return 1;
      }
      case FL_PUSH: {
        if (Fl::event_button() != FL_LEFT_MOUSE) return 1;  // only the left button moves it
        if (Fl::visible_focus()) take_focus();
        pointer_ = Along();
        paging_ = ThumbSide(pointer_);
        if (paging_ == 0) return Fl_Slider::handle(event);  // on the thumb: a drag
        PageTowardPointer();
        Fl::add_timeout(kRepeatDelay, Repeat, this);
        return 1;
      }
      case FL_DRAG:
        if (!paging_) return Fl_Slider::handle(event);
        pointer_ = Along();
        return 1;
      case FL_RELEASE:
        if (!paging_) return Fl_Slider::handle(event);
        paging_ = 0;
        Fl::remove_timeout(Repeat, this);
        return 1;
      default: return Fl_Slider::handle(event);
    }
  }
  void draw() override {
    Fl_Slider::draw();
    if (bar->TickStyle() == tsNone || bar->Frequency() <= 0 || bar->Max() <= bar->Min()) return;
    fl_color(FL_BLACK);
    bool vertical = bar->Orientation() == trVertical;
    int span = vertical ? h() : w();
    for (int v = bar->Min(); v <= bar->Max(); v += bar->Frequency()) {
      int pos = int((long long)(v - bar->Min()) * (span - 1) / (bar->Max() - bar->Min()));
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

 private:
  // The platform's timing of a held press in the track: the first repeat after half a
  // second, then ten pages a second.
  static constexpr double kRepeatDelay = 0.5, kRepeatRate = 0.1;

  void Scroll(TTrackBarScroll kind) {
    CallbackScope scope;
    TTrackBar* b = bar;
    SafeCall(b, [b, kind] { b->UserScroll(kind); });
  }
  // The event's position along the track, in the coordinates of the track's inside.
  int Along() const {
    return horizontal() ? Fl::event_x() - x() - Fl::box_dx(box())
                        : Fl::event_y() - y() - Fl::box_dy(box());
  }
  // Where `along` lies from the thumb: -1 before it, 1 after it, 0 on it. The thumb is
  // placed as FLTK's slider places it for a press.
  int ThumbSide(int along) const {
    const int span = horizontal() ? w() - Fl::box_dw(box()) : h() - Fl::box_dh(box());
    const int across = horizontal() ? h() - Fl::box_dh(box()) : w() - Fl::box_dw(box());
    int size = int(slider_size() * span + .5);
    int least = across / 2 + 1;
    if (type() == FL_VERT_NICE_SLIDER || type() == FL_HOR_NICE_SLIDER) least += 4;
    size = std::max(size, least);
    double fraction =
        maximum() == minimum() ? 0.5 : (value() - minimum()) / (maximum() - minimum());
    fraction = std::clamp(fraction, 0.0, 1.0);
    // minimum() is at the top (or left) end for both orientations here.
    const int start = int(fraction * (span - size) + .5);
    if (along < start) return -1;
    if (along >= start + size) return 1;
    return 0;
  }
  // One page toward the pointer, while it is still beside the thumb on the side the press
  // started.
  void PageTowardPointer() {
    if (ThumbSide(pointer_) != paging_) return;
    Scroll(paging_ < 0 ? tbPageUp : tbPageDown);
  }
  static void Repeat(void* data) {
    auto* self = static_cast<QubaSlider*>(data);
    if (!self->paging_) return;
    self->PageTowardPointer();
    Fl::repeat_timeout(kRepeatRate, Repeat, data);
  }
  int pointer_ = 0;
  int paging_ = 0;  // -1 or 1 while a press in the track pages, 0 otherwise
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

void TTrackBar::UserScroll(TTrackBarScroll Kind) {
  switch (Kind) {
    case tbLineUp: UserMoved(FPosition - FLineSize); break;
    case tbLineDown: UserMoved(FPosition + FLineSize); break;
    case tbPageUp: UserMoved(FPosition - FPageSize); break;
    case tbPageDown: UserMoved(FPosition + FPageSize); break;
    case tbTop: UserMoved(FMin); break;
    case tbBottom: UserMoved(FMax); break;
  }
}

bool TTrackBar::ScrollOfKey(WORD Key, TTrackBarScroll& Kind) {
  switch (Key) {
    case VK_UP:
    case VK_LEFT: Kind = tbLineUp; return true;
    case VK_DOWN:
    case VK_RIGHT: Kind = tbLineDown; return true;
    case VK_PRIOR: Kind = tbPageUp; return true;
    case VK_NEXT: Kind = tbPageDown; return true;
    case VK_HOME: Kind = tbTop; return true;
    case VK_END: Kind = tbBottom; return true;
    default: return false;
  }
}

void TTrackBar::UserMoved(int v) {
  v = std::clamp(v, FMin, FMax);
  if (v == FPosition) return;
  FPosition = v;
  Changed();  // the thumb follows a move made by key or page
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
