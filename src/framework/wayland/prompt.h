// The password prompt the Wayland driver draws on the saver's own cover: a box in the
// middle of it with a title bar, the user's name, one no-echo field per label (each
// character shown as a bullet), a line for the messages of the check, OK and Cancel.
// Return is OK (Cancel when it has the focus), Escape cancels, Tab moves the focus; a
// click on a field focuses it, on a button presses it.
//
// The fields' texts live in fixed buffers of the prompt, never reallocated, overwritten
// when a character is taken back, when they are cleared and when the prompt goes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/wayland/client.h"

namespace quba::wayland {

class Font;

class Prompt {
 public:
  enum class Action { None, Redraw, Ok, Cancel };
  static constexpr std::size_t kMaxText = 511;  // bytes a field holds

  // `scale` multiplies every size (the output's scale factor). Text needs a font; without
  // one (no font found, see FontError) the boxes are drawn without their words.
  Prompt(std::string title, std::string user, std::vector<std::string> labels, int scale);
  ~Prompt();
  Prompt(const Prompt&) = delete;
  Prompt& operator=(const Prompt&) = delete;
  const std::string& FontError() const { return fontError_; }

  // Centres the box on a cover of w × h pixels; its rectangle.
  Rect Place(int w, int h);
  Rect Bounds() const { return box_; }
  // Draws the part of the box inside `clip` into the picture whose pixel (0, 0) is at
  // `origin`, rows `stride` pixels apart.
  void Draw(gfx::Pixel* origin, int stride, const Rect& clip) const;

  Action Key(std::uint32_t keysym, const std::string& text, unsigned mods);
  Action Button(int x, int y, bool down);

  void SetMessage(std::string message) { message_ = std::move(message); }
  // While busy (the check runs) the prompt takes no input.
  void SetBusy(bool busy) { busy_ = busy; }
  std::size_t FieldCount() const { return fields_.size(); }
  const char* Text(std::size_t i) const { return fields_[i].text.data(); }
  std::size_t Length(std::size_t i) const { return fields_[i].length; }
  // Overwrites and empties every field; the focus goes back to the first.
  void Clear();

  // Where each part is, for tests and for the pointer.
  enum Part { kNone = -1, kOk = -2, kCancel = -3 };  // fields are 0, 1, ...
  int PartAt(int x, int y) const;
  Rect PartRect(int part) const;
  int Focus() const { return focus_; }

 private:
  struct Field {
    std::string label;
    std::array<char, kMaxText + 1> text{};
    std::size_t length = 0;
    Rect box{};
  };
  void Wipe(Field& f);
  std::string title_, user_, message_;
  std::vector<Field> fields_;
  std::unique_ptr<Font> font_;
  std::string fontError_;
  int scale_ = 1;
  int focus_ = 0;  // a field index, kOk or kCancel
  bool busy_ = false;
  Rect box_{}, ok_{}, cancel_{};
  bool pressedOk_ = false, pressedCancel_ = false;
};

}  // namespace quba::wayland
