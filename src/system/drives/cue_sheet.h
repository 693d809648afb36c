// Our own reading of a CUE sheet, before libcdio opens it: which data files it names, so
// that a sheet pointing at a missing or unreadable BIN is an empty drive rather than a
// disc libcdio half opens. The sheet is small text; one over 64 KiB is no CUE sheet.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quba::drives {

struct CueSheet {
  std::vector<std::string> files;  // FILE names as written (quotes removed)
  int tracks = 0;                  // TRACK lines
  int audio_tracks = 0;            // TRACK nn AUDIO lines
};

constexpr size_t kMaxCueSheetBytes = 64 * 1024;

// Parses the text of a sheet; nullopt when it is no CUE sheet (no FILE or no TRACK, a
// TRACK before any FILE, a NUL byte, or more than kMaxCueSheetBytes).
std::optional<CueSheet> parse_cue_sheet(std::string_view text);

// Reads the sheet at `path` and checks that the one file it names exists beside it (or at
// its absolute path), and that the BIN libcdio reads for it (the sheet's name with .bin
// for .cue) is a regular file. nullopt otherwise: libcdio reads one BIN per sheet.
std::optional<CueSheet> check_cue_image(const std::string& path);

}  // namespace quba::drives
