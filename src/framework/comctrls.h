// Common controls: the track bar (slider) and the progress bar.
#pragma once

#include "framework/controls.h"

namespace quba {

enum TTrackBarOrientation { trHorizontal, trVertical };
enum TTickMark { tmBottomRight, tmTopLeft, tmBoth };
enum TTickStyle { tsNone, tsAuto, tsManual };

enum TTrackBarScroll { tbLineUp, tbLineDown, tbPageUp, tbPageDown, tbTop, tbBottom };

// A slider from Min to Max. Vertical bars have Min at the top, as the platform's do.
// Position is kept within Min..Max. The user moves it by dragging the thumb, by a page
// (PageSize) toward a press in the track beside the thumb, again and again while the
// button is held until the thumb reaches the pointer, and by keys when it has the focus:
// Up or Left a line (LineSize) toward Min, Down or Right a line toward Max, Page Up and
// Page Down a page, Home to Min, End to Max. Each such move runs OnChange once when it
// changed Position; setting Position from code raises nothing.
class TTrackBar : public TWinControl {
  QUBA_CLASS(TTrackBar, TWinControl)
  explicit TTrackBar(TComponent* AOwner);
  TTrackBarOrientation Orientation() const { return FOrientation; }
  void SetOrientation(TTrackBarOrientation v);
  int Min() const { return FMin; }
  void SetMin(int v);
  int Max() const { return FMax; }
  void SetMax(int v);
  int Position() const { return FPosition; }
  void SetPosition(int v);
  int PageSize() const { return FPageSize; }
  void SetPageSize(int v);
  int LineSize() const { return FLineSize; }
  void SetLineSize(int v);
  int Frequency() const { return FFrequency; }
  void SetFrequency(int v);
  TTickMark TickMarks() const { return FTickMarks; }
  void SetTickMarks(TTickMark v);
  TTickStyle TickStyle() const { return FTickStyle; }
  void SetTickStyle(TTickStyle v);
  TNotifyEvent OnChange;

  // Framework internals: the user moved the slider to v (runs OnChange when it changed).
  void UserMoved(int v);
  // Framework internals: the user's scroll by a line, a page or to an end.
  void UserScroll(TTrackBarScroll Kind);
  // Framework internals: the scroll a key stands for (false for other keys).
  static bool ScrollOfKey(WORD Key, TTrackBarScroll& Kind);

 protected:
  std::unique_ptr<detail::TPeer> CreatePeer() override;
  void Changed() override;

 private:
  TTrackBarOrientation FOrientation = trHorizontal;
  int FMin = 0, FMax = 10, FPosition = 0, FPageSize = 2, FLineSize = 1, FFrequency = 1;
  TTickMark FTickMarks = tmBottomRight;
  TTickStyle FTickStyle = tsAuto;
};

enum TProgressBarOrientation { pbHorizontal, pbVertical };

class TProgressBar : public TWinControl {
  QUBA_CLASS(TProgressBar, TWinControl)
  explicit TProgressBar(TComponent* AOwner);
  int Min() const { return FMin; }
  void SetMin(int v);
  int Max() const { return FMax; }
  void SetMax(int v);
  // Kept within Min..Max.
  int Position() const { return FPosition; }
  void SetPosition(int v);
  int Step() const { return FStep; }
  void SetStep(int v) { FStep = v; }
  void StepIt() { SetPosition(FPosition + FStep); }
  TProgressBarOrientation Orientation() const { return FOrientation; }
  void SetOrientation(TProgressBarOrientation v);

 protected:
  std::unique_ptr<detail::TPeer> CreatePeer() override;
  void Changed() override;

 private:
  int FMin = 0, FMax = 100, FPosition = 0, FStep = 10;
  TProgressBarOrientation FOrientation = pbHorizontal;
};

}  // namespace quba
