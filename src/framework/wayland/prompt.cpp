/*
 * Keeps the state of a modal password box, lays it out, turns keys and clicks into changes of that
 * state, and paints it. Place has to run before Draw, PartAt or Button, since it computes the
 * rectangles they share. Key and Button neither draw nor check anything: they return an Action,
 * and the caller repaints, reads the texts or gives up. The focus is one integer, a field index or
 * a negative button code, which input changes and Draw shows.
 */
#include "framework/wayland/prompt.h"

#include <string.h>

#include <algorithm>

#include <xkbcommon/xkbcommon-keysyms.h>

#include "framework/wayland/font.h"

namespace quba::wayland {

namespace {

constexpr gfx::Pixel kFace = gfx::make_pixel(0xC0, 0xC0, 0xC0);
constexpr gfx::Pixel kLight = gfx::make_pixel(0xFF, 0xFF, 0xFF);
constexpr gfx::Pixel kShadow = gfx::make_pixel(0x80, 0x80, 0x80);
constexpr gfx::Pixel kDark = gfx::make_pixel(0x00, 0x00, 0x00);
constexpr gfx::Pixel kTitle = gfx::make_pixel(0x00, 0x00, 0x80);
constexpr gfx::Pixel kMessage = gfx::make_pixel(0x80, 0x00, 0x00);

// Every shape of the prompt is painted through here, so the intersection with clip is what keeps
// the writes inside the area being redrawn.
void Fill(gfx::Pixel* origin, int stride, const Rect& clip, const Rect& r, gfx::Pixel c) {
  const Rect a = Intersect(clip, r);
  for (int y = a.y; y < a.bottom(); ++y)
    std::fill_n(origin + std::ptrdiff_t(y) * stride + a.x, a.width, c);
}

// A raised (or, pressed, sunken) frame of width s around r.
void Bevel(gfx::Pixel* o, int stride, const Rect& clip, const Rect& r, int s, bool sunken) {
  const gfx::Pixel tl = sunken ? kShadow : kLight, br = sunken ? kLight : kDark;
  Fill(o, stride, clip, Rect{r.x, r.y, r.width, s}, tl);
  Fill(o, stride, clip, Rect{r.x, r.y, s, r.height}, tl);
  // Painted after the top and left strips, so the top-right and bottom-left corners take this
  // colour.
  Fill(o, stride, clip, Rect{r.x, r.bottom() - s, r.width, s}, br);
  Fill(o, stride, clip, Rect{r.right() - s, r.y, s, r.height}, br);
}

}  // namespace

// A scale below 1 is raised to 1, so that no size becomes zero or negative. Fields are added only
// here, while their buffers are still all zero, so growth of the vector leaves no typed text
// behind in freed memory.
Prompt::Prompt(std::string title, std::string user, std::vector<std::string> labels, int scale)
    : title_(std::move(title)), user_(std::move(user)), scale_(std::max(scale, 1)) {
  for (auto& l : labels) {
    fields_.emplace_back();
    fields_.back().label = std::move(l);
  }
  // On failure font_ stays null and fontError_ holds the reason; Draw tests font_ before using it.
  font_ = Font::Load("sans-serif", 14 * scale_, &fontError_);
}

Prompt::~Prompt() {
  for (Field& f : fields_) Wipe(f);
}

// Overwrites the whole buffer, not just the used length. explicit_bzero is used because a plain
// memset just before destruction could be dropped as a dead store.
void Prompt::Wipe(Field& f) {
  ::explicit_bzero(f.text.data(), f.text.size());
  f.length = 0;
}

void Prompt::Clear() {
  for (Field& f : fields_) Wipe(f);
  focus_ = fields_.empty() ? kOk : 0;
}

// Stacks title bar, user line, fields, two rows for messages, then the buttons. At scale 1 with
// one field the height is 22 + 12 + 26 + 6 + 32 + 58 + 26 + 12 = 194, so on an 800 x 600 cover the
// box starts at (210, 203). Draw repeats the title, margin and row sizes, so change them in both
// places.
Rect Prompt::Place(int w, int h) {
  const int s = scale_, margin = 12 * s, row = 26 * s, gap = 6 * s;
  const int width = std::min(380 * s, w);
  const int title = 22 * s;
  const int height =
      title + margin + row + gap + int(fields_.size()) * (row + gap) + 2 * row + gap + row + margin;
  box_ = Rect{(w - width) / 2, (h - height) / 2, width, height};
  int y = box_.y + title + margin + row + gap;
  const int labelWidth = 130 * s;
  for (Field& f : fields_) {
    f.box = Rect{box_.x + margin + labelWidth, y, width - 2 * margin - labelWidth, row};
    y += row + gap;
  }
  // Skips the message area, which is there even when no message is set, so the buttons do not move
  // when one appears.
  y += 2 * row + gap;
  cancel_ = Rect{box_.right() - margin - 90 * s, y, 90 * s, row};
  ok_ = Rect{cancel_.x - margin - 90 * s, y, 90 * s, row};
  // Without fields the initial focus 0 would name a field that does not exist.
  if (fields_.empty()) focus_ = kOk;
  return box_;
}

Rect Prompt::PartRect(int part) const {
  if (part == kOk) return ok_;
  if (part == kCancel) return cancel_;
  if (part >= 0 && std::size_t(part) < fields_.size()) return fields_[std::size_t(part)].box;
  return Rect{};
}

int Prompt::PartAt(int x, int y) const {
  // Right and bottom edges are exclusive, so adjoining rectangles never both claim a point.
  auto in = [&](const Rect& r) { return x >= r.x && y >= r.y && x < r.right() && y < r.bottom(); };
  if (in(ok_)) return kOk;
  if (in(cancel_)) return kCancel;
  for (std::size_t i = 0; i < fields_.size(); ++i)
    if (in(fields_[i].box)) return int(i);
  return kNone;
}

Prompt::Action Prompt::Key(std::uint32_t keysym, const std::string& text, unsigned mods) {
  if (busy_) return Action::None;
  const int parts = int(fields_.size()) + 2;
  // The order of the focus: the fields, OK, Cancel.
  auto index = [&](int part) { return part >= 0 ? part : part == kOk ? parts - 2 : parts - 1; };
  // Inverse of index. With two fields the ring is 0, 1, OK = 2, Cancel = 3.
  auto part = [&](int i) { return i < parts - 2 ? i : i == parts - 2 ? int(kOk) : int(kCancel); };
  switch (keysym) {
    case XKB_KEY_Escape: return Action::Cancel;
    case XKB_KEY_Return:
    case XKB_KEY_KP_Enter: return focus_ == kCancel ? Action::Cancel : Action::Ok;
    case XKB_KEY_Tab:
    case XKB_KEY_ISO_Left_Tab: {
      const bool back = keysym == XKB_KEY_ISO_Left_Tab || (mods & 1);
      // Adding parts - 1 steps back without a negative remainder: from field 0 of four parts, (0 +
      // 3) % 4 = 3, which is Cancel.
      focus_ = part((index(focus_) + (back ? parts - 1 : 1)) % parts);
      return Action::Redraw;
    }
    case XKB_KEY_space:
      if (focus_ == kOk) return Action::Ok;
      if (focus_ == kCancel) return Action::Cancel;
      // With a field focused, the space goes on to be entered as text below.
      break;
    case XKB_KEY_BackSpace:
      if (focus_ >= 0) {
        Field& f = fields_[std::size_t(focus_)];
        if (f.length == 0) return Action::None;
        // One character back: its UTF-8 continuation bytes with it.
        std::size_t n = f.length - 1;
        while (n > 0 && (static_cast<unsigned char>(f.text[n]) & 0xC0) == 0x80) --n;
        ::explicit_bzero(f.text.data() + n, f.length - n);
        // The bytes above n were zeroed first, so everything past length stays zero and Text()
        // stays terminated.
        f.length = n;
        return Action::Redraw;
      }
      return Action::None;
    default: break;
  }
  if (focus_ < 0 || text.empty() || (mods & 4)) return Action::None;
  // The cast matters: with a signed char, the lead byte of a non-ASCII character would be negative
  // and be refused as a control character.
  if (static_cast<unsigned char>(text[0]) < 0x20 || text[0] == 0x7F) return Action::None;
  Field& f = fields_[std::size_t(focus_)];
  // At most 511 of the 512 bytes are used, which keeps the terminating zero. Input that does not
  // fit is refused whole, so no character is cut in half.
  if (f.length + text.size() > kMaxText) return Action::None;
  std::copy(text.begin(), text.end(), f.text.begin() + std::ptrdiff_t(f.length));
  f.length += text.size();
  return Action::Redraw;
}

Prompt::Action Prompt::Button(int x, int y, bool down) {
  if (busy_) return Action::None;
  const int at = PartAt(x, y);
  if (down) {
    // A press elsewhere sets both flags to false, so a later release over a button does nothing.
    pressedOk_ = at == kOk;
    pressedCancel_ = at == kCancel;
    if (at != kNone) focus_ = at;
    return Action::Redraw;
  }
  // A button is pressed by a release over the button the press was on.
  const bool ok = pressedOk_ && at == kOk, cancel = pressedCancel_ && at == kCancel;
  pressedOk_ = pressedCancel_ = false;
  if (ok) return Action::Ok;
  if (cancel) return Action::Cancel;
  // A release that triggers nothing still needs a repaint, to show the button raised again.
  return Action::Redraw;
}

void Prompt::Draw(gfx::Pixel* o, int stride, const Rect& clipIn) const {
  const Rect clip = Intersect(clipIn, box_);
  if (clip.empty()) return;
  const int s = scale_, margin = 12 * s, row = 26 * s, title = 22 * s;
  Fill(o, stride, clip, box_, kFace);
  Bevel(o, stride, clip, box_, s, false);
  Fill(o, stride, clip, Rect{box_.x + 2 * s, box_.y + 2 * s, box_.width - 4 * s, title - 2 * s},
       kTitle);
  auto text = [&](int x, int top, int height, const std::string& t, gfx::Pixel c) {
    if (!font_) return;
    // Centres the line in its row: height 26, line height 16 and ascent 13 put the baseline 5 + 13
    // = 18 below top.
    const int baseline = top + (height - font_->LineHeight()) / 2 + font_->Ascent();
    font_->Draw(o, stride, clip, x, baseline, t, c);
  };
  text(box_.x + 6 * s, box_.y + 2 * s, title - 2 * s, title_, kLight);
  int y = box_.y + title + margin;
  text(box_.x + margin, y, row, "User: " + user_, kDark);
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    const Field& f = fields_[i];
    text(box_.x + margin, f.box.y, row, f.label, kDark);
    Fill(o, stride, clip, f.box, kLight);
    Bevel(o, stride, clip, f.box, s, true);
    // Bullets, one a character (continuation bytes of UTF-8 are not characters).
    std::size_t chars = 0;
    for (std::size_t k = 0; k < f.length; ++k)
      if ((static_cast<unsigned char>(f.text[k]) & 0xC0) != 0x80) ++chars;
    // Bullets stop where the field is full: a width of 226 at scale 1 shows (226 - 8) / 9 = 24,
    // and the caret stays after the last one. The max with 0 keeps a very narrow field from
    // turning into a huge unsigned count.
    const int dot = 6 * s, pitch = 9 * s;
    const int shown =
        int(std::min<std::size_t>(chars, std::size_t(std::max((f.box.width - 8 * s) / pitch, 0))));
    const int cy = f.box.y + (f.box.height - dot) / 2;
    for (int k = 0; k < shown; ++k)
      Fill(o, stride, clip, Rect{f.box.x + 5 * s + k * pitch, cy, dot, dot}, kDark);
    if (focus_ == int(i) && !busy_)
      Fill(o, stride, clip,
           Rect{f.box.x + 5 * s + shown * pitch, f.box.y + 4 * s, s, f.box.height - 8 * s}, kDark);
  }
  if (!message_.empty()) {
    y = fields_.empty() ? y + row + 6 * s : fields_.back().box.bottom() + 6 * s;
    std::size_t start = 0;
    for (int line = 0; line < 2 && start <= message_.size(); ++line) {
      const std::size_t end = message_.find('\n', start);
      text(box_.x + margin, y + line * (row * 3 / 4), row * 3 / 4,
           message_.substr(start, end == std::string::npos ? std::string::npos : end - start),
           kMessage);
      // start is never more than size() here, which substr accepts, so a trailing newline just
      // gives an empty second line.
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  auto button = [&](const Rect& r, const std::string& label, bool pressed, bool focused) {
    Fill(o, stride, clip, r, kFace);
    if (focused) {
      Fill(o, stride, clip, Rect{r.x, r.y, r.width, s}, kDark);
      Fill(o, stride, clip, Rect{r.x, r.bottom() - s, r.width, s}, kDark);
      Fill(o, stride, clip, Rect{r.x, r.y, s, r.height}, kDark);
      Fill(o, stride, clip, Rect{r.right() - s, r.y, s, r.height}, kDark);
    }
    // A focused button's bevel moves inwards by s, or it would paint over the dark focus frame.
    Bevel(o, stride, clip, focused ? Rect{r.x + s, r.y + s, r.width - 2 * s, r.height - 2 * s} : r,
          s, pressed);
    // The test is needed here too, as Measure runs before text() can check the font.
    if (font_) text(r.x + (r.width - font_->Measure(label)) / 2, r.y, r.height, label, kDark);
  };
  button(ok_, "OK", pressedOk_, focus_ == kOk);
  button(cancel_, "Cancel", pressedCancel_, focus_ == kCancel);
}

}  // namespace quba::wayland
