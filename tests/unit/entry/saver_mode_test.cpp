#include <gtest/gtest.h>

#include "framework/sysutils.h"
#include "main/info_options.h"
#include "main/saver_mode.h"

using quba::ParseSaverMode;

// The first parameter, upper-cased as the main block reads it, and the mode it selects.
TEST(ParseSaverMode, LeadingCharactersChooseTheMode) {
  const struct {
    const char* first;
    int mode;
  } cases[] = {
      {"/A", 0},       {"-A", 0},         {"A", 0},          {"ABC", 0},  {"/A1234", 0},
      {"/P", 1},       {"-P", 1},         {"P", 1},          {"PREVIEW", 1},
      {"/C", 2},       {"-C", 2},         {"C", 2},          {"/C:1234", 2}, {"", 2},
      {"/S", 3},       {"-S", 3},         {"S", 3},          {"/X", 3},   {"/", 3},
      {"-", 3},        {"--ROOT", 3},     {"--WINDOW-ID", 3}, {"-ROOT", 3}, {"-WINDOW-ID", 3},
      {"/SA", 3},      {" /C", 3},        {"//C", 3},        {"/a", 3},   {"c", 3},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseSaverMode(c.first), c.mode) << '"' << c.first << '"';
}

// The window a screen-saver daemon lends: the arguments, $XSCREENSAVER_WINDOW, and the
// window and music found (window 0: none, the saver's own full-screen window).
TEST(FindSaverHost, DaemonWindowOrPreviewWindow) {
  const struct {
    std::vector<std::string> args;
    const char* env;
    std::uint32_t window;
    bool music;
  } cases[] = {
      {{"--root"}, "0x1a00005", 0x1a00005, true},
      {{"-root"}, "27262981", 27262981, true},
      {{"--root"}, "0X1A", 0x1a, true},
      {{"--root"}, nullptr, 0, false},
      {{"--root"}, "", 0, false},
      {{"--window-id", "0x400001"}, nullptr, 0x400001, false},
      {{"-window-id", "4194305"}, "0x99", 4194305, false},  // a preview, even inside the daemon
      {{"--root", "--window-id", "12"}, "0x99", 12, false},
      {{"/s"}, "0x99", 0, false},
      {{}, "0x99", 0, false},
      {{"--ROOT"}, "0x99", 0, false},  // options are lower case, as the daemon writes them
  };
  for (const auto& c : cases) {
    auto host = quba::FindSaverHost(c.args, c.env);
    const std::string what = (c.args.empty() ? std::string("(none)") : c.args[0]) + " " + (c.env ? c.env : "-");
    EXPECT_EQ(host ? host->Window : 0u, c.window) << what;
    EXPECT_EQ(host && host->Music, c.music) << what;
  }
}

TEST(FindSaverHost, IdThatIsNoWindowNumberIsAnError) {
  for (const char* id : {"", "0x", "12a", "-5", "0", "0x0", "0x100000000", "99999999999", "0x 12"}) {
    EXPECT_THROW(quba::FindSaverHost({"--window-id", id}, nullptr), quba::EConvertError) << id;
    EXPECT_THROW(quba::FindSaverHost({"--root"}, id[0] ? id : "x"), quba::EConvertError) << id;
  }
  EXPECT_THROW(quba::FindSaverHost({"--window-id"}, nullptr), quba::EConvertError);
}

// Only the GNU spellings, exactly as given, ask for the usage or the version; every
// other first parameter is a mode switch ("-H" and "-V" run the saver).
TEST(ParseInfoRequest, GnuSpellingsOnly) {
  using quba::TInfoRequest;
  const struct {
    const char* first;
    TInfoRequest request;
  } cases[] = {
      {"--help", TInfoRequest::Help},       {"-h", TInfoRequest::Help},
      {"--version", TInfoRequest::Version}, {"-v", TInfoRequest::Version},
      {"--HELP", TInfoRequest::None},       {"-H", TInfoRequest::None},
      {"-V", TInfoRequest::None},           {"--help=x", TInfoRequest::None},
      {"-help", TInfoRequest::None},        {"--versio", TInfoRequest::None},
      {"/h", TInfoRequest::None},           {"", TInfoRequest::None},
  };
  for (const auto& c : cases) EXPECT_EQ(quba::ParseInfoRequest(c.first), c.request) << '"' << c.first << '"';
}
