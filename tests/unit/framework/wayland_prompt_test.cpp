// The password prompt the Wayland driver draws: what keys and clicks do to its fields and
// its answer, that a field never takes more than it holds, that what was typed is
// overwritten when it is taken back or cleared, and what it draws where.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include <xkbcommon/xkbcommon-keysyms.h>

#include "framework/wayland/font.h"
#include "framework/wayland/prompt.h"

namespace quba::wayland {
namespace {

using Action = Prompt::Action;

Action Type(Prompt& p, const std::string& text) {
  Action last = Action::None;
  for (char c : text)
    last = p.Key(std::uint32_t(static_cast<unsigned char>(c)), std::string(1, c), 0);
  return last;
}

std::string Field(const Prompt& p, std::size_t i) { return std::string(p.Text(i), p.Length(i)); }

TEST(WaylandPrompt, KeysEditTheFocusedFieldAndAnswer) {
  Prompt p("Change password", "ann", {"Old:", "New:"}, 1);
  p.Place(800, 600);
  EXPECT_EQ(Type(p, "ab"), Action::Redraw);
  EXPECT_EQ(p.Key(XKB_KEY_Tab, "\t", 0), Action::Redraw);
  Type(p, "x");
  EXPECT_EQ(Field(p, 0), "ab");
  EXPECT_EQ(Field(p, 1), "x");
  EXPECT_EQ(p.Key(XKB_KEY_BackSpace, "\b", 0), Action::Redraw);
  EXPECT_EQ(p.Key(XKB_KEY_BackSpace, "\b", 0), Action::None);  // nothing left to take back
  EXPECT_EQ(p.Key('c', "c", 4), Action::None);                 // Control+C types nothing
  EXPECT_EQ(Field(p, 1), "");
  // The focus runs field, field, OK, Cancel, and Shift+Tab goes back.
  p.Key(XKB_KEY_Tab, "\t", 0);
  EXPECT_EQ(p.Focus(), Prompt::kOk);
  p.Key(XKB_KEY_Tab, "\t", 0);
  EXPECT_EQ(p.Focus(), Prompt::kCancel);
  EXPECT_EQ(p.Key(XKB_KEY_Return, "\r", 0), Action::Cancel);
  p.Key(XKB_KEY_ISO_Left_Tab, "", 1);
  EXPECT_EQ(p.Focus(), Prompt::kOk);
  EXPECT_EQ(p.Key(XKB_KEY_space, " ", 0), Action::Ok);
  EXPECT_EQ(p.Key(XKB_KEY_Escape, "\x1b", 0), Action::Cancel);
  p.Key(XKB_KEY_Tab, "\t", 0);
  p.Key(XKB_KEY_Tab, "\t", 0);
  EXPECT_EQ(p.Focus(), 0);
  EXPECT_EQ(p.Key(XKB_KEY_Return, "\r", 0), Action::Ok);
  // While the check runs nothing is taken.
  p.SetBusy(true);
  EXPECT_EQ(Type(p, "zz"), Action::None);
  EXPECT_EQ(p.Key(XKB_KEY_Escape, "\x1b", 0), Action::None);
  EXPECT_EQ(Field(p, 0), "ab");
}

TEST(WaylandPrompt, TakingBackAndClearingOverwriteTheText) {
  Prompt p("t", "u", {"Password:"}, 1);
  p.Place(800, 600);
  Type(p, "se");
  p.Key(0x00e9, "\xc3\xa9", 0);  // é: two bytes of UTF-8, one character
  ASSERT_EQ(p.Length(0), 4u);
  const char* text = p.Text(0);
  p.Key(XKB_KEY_BackSpace, "\b", 0);
  EXPECT_EQ(p.Length(0), 2u);
  EXPECT_EQ(text[2], 0);
  EXPECT_EQ(text[3], 0);
  p.Clear();
  EXPECT_EQ(p.Length(0), 0u);
  EXPECT_TRUE(std::all_of(text, text + Prompt::kMaxText + 1, [](char c) { return c == 0; }));
}

TEST(WaylandPrompt, AFieldHoldsAtMostItsBuffer) {
  Prompt p("t", "u", {"Password:"}, 1);
  p.Place(800, 600);
  const std::string many(Prompt::kMaxText + 10, 'k');
  Type(p, many);
  EXPECT_EQ(p.Length(0), Prompt::kMaxText);
  EXPECT_EQ(p.Key(0x00e9, "\xc3\xa9", 0), Action::None);  // a character that does not fit whole
  EXPECT_EQ(p.Length(0), Prompt::kMaxText);
}

TEST(WaylandPrompt, AButtonIsPressedByAReleaseOverIt) {
  Prompt p("t", "u", {"Password:"}, 2);
  const Rect box = p.Place(1920, 1080);
  EXPECT_EQ(box.width, 760);  // the sizes follow the scale
  const Rect ok = p.PartRect(Prompt::kOk), cancel = p.PartRect(Prompt::kCancel);
  EXPECT_EQ(p.PartAt(ok.x + 1, ok.y + 1), Prompt::kOk);
  EXPECT_EQ(p.Button(ok.x + 1, ok.y + 1, true), Action::Redraw);
  EXPECT_EQ(p.Button(cancel.x + 1, cancel.y + 1, false), Action::Redraw);  // released elsewhere
  p.Button(cancel.x + 1, cancel.y + 1, true);
  EXPECT_EQ(p.Button(cancel.x + 1, cancel.y + 1, false), Action::Cancel);
  p.Button(ok.x + 1, ok.y + 1, true);
  EXPECT_EQ(p.Button(ok.x + 1, ok.y + 1, false), Action::Ok);
  const Rect field = p.PartRect(0);
  p.Button(field.x + 1, field.y + 1, true);
  EXPECT_EQ(p.Focus(), 0);
}

TEST(WaylandPrompt, DrawsInsideItsBoxOnlyAndShowsBulletsNotText) {
  Prompt p("Screen saver password", "ann", {"Password:"}, 1);
  const int w = 600, h = 400;
  const Rect box = p.Place(w, h);
  Type(p, "abc");
  std::vector<gfx::Pixel> pixels(std::size_t(w) * h, 0x123456);
  p.Draw(pixels.data(), w, Rect{0, 0, w, h});
  auto at = [&](int x, int y) { return pixels[std::size_t(y) * w + std::size_t(x)]; };
  EXPECT_EQ(at(box.x - 1, box.y - 1), 0x123456u);
  EXPECT_EQ(at(box.right(), box.bottom()), 0x123456u);
  EXPECT_EQ(at(box.x + 3, box.y + 3), gfx::make_pixel(0, 0, 0x80));  // the title bar
  // Three bullets of 6 pixels, 9 apart, from 5 pixels in: black in the white field.
  const Rect f = p.PartRect(0);
  const int cy = f.y + f.height / 2;
  for (int k = 0; k < 3; ++k) EXPECT_EQ(at(f.x + 5 + k * 9 + 3, cy), 0u) << k;
  EXPECT_EQ(at(f.x + 5 + 4 * 9 + 3, cy), 0xFFFFFFu);
  // A clip draws only within itself.
  std::vector<gfx::Pixel> part(std::size_t(w) * h, 0x123456);
  p.Draw(part.data(), w, Rect{box.x, box.y, 10, 10});
  EXPECT_EQ(part[std::size_t(box.y + 20) * w + std::size_t(box.x + 20)], 0x123456u);
  EXPECT_NE(part[std::size_t(box.y + 5) * w + std::size_t(box.x + 5)], 0x123456u);
}

TEST(WaylandFont, DecodesUtf8AndKeepsMalformedBytes) {
  EXPECT_EQ(DecodeUtf8("a\xc3\xa9\xe2\x82\xac"), std::u32string({U'a', U'\u00e9', U'\u20ac'}));
  EXPECT_EQ(DecodeUtf8("\xc3"), std::u32string({char32_t(0xC3)}));
  EXPECT_EQ(DecodeUtf8("\x80x"), std::u32string({char32_t(0x80), U'x'}));
}

}  // namespace
}  // namespace quba::wayland
