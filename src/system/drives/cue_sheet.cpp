#include "system/drives/cue_sheet.h"

#include <cctype>

#include "system/kernel/files.h"

namespace quba::drives {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// The first word of `s` (upper-cased) and the rest after it.
std::string keyword(std::string_view& s) {
  std::string word;
  size_t i = 0;
  while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i]))) {
    word += char(std::toupper(static_cast<unsigned char>(s[i])));
    ++i;
  }
  s = trim(s.substr(i));
  return word;
}

// FILE "name with spaces" BINARY, or FILE name BINARY: the name.
std::string file_name(std::string_view rest) {
  if (!rest.empty() && rest.front() == '"') {
    const size_t close = rest.find('"', 1);
    return std::string(rest.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
  }
  // Unquoted: everything up to the last word (the file type).
  const size_t last = rest.find_last_of(" \t");
  return std::string(trim(last == std::string_view::npos ? rest : rest.substr(0, last)));
}

}  // namespace

std::optional<CueSheet> parse_cue_sheet(std::string_view text) {
  if (text.size() > kMaxCueSheetBytes || text.find('\0') != std::string_view::npos) return std::nullopt;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // UTF-8 mark
  CueSheet sheet;
  while (!text.empty()) {
    const size_t eol = text.find_first_of("\r\n");
    std::string_view line = trim(text.substr(0, eol));
    text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
    const std::string word = keyword(line);
    if (word == "FILE") {
      std::string name = file_name(line);
      if (name.empty()) return std::nullopt;
      sheet.files.push_back(std::move(name));
    } else if (word == "TRACK") {
      if (sheet.files.empty()) return std::nullopt;
      ++sheet.tracks;
      keyword(line);  // the number
      if (keyword(line) == "AUDIO") ++sheet.audio_tracks;
    }
  }
  if (sheet.files.empty() || sheet.tracks == 0) return std::nullopt;
  return sheet;
}

std::optional<CueSheet> check_cue_image(const std::string& path) {
  const auto text = kernel::read_file(path, kMaxCueSheetBytes);
  if (!text) return std::nullopt;
  auto sheet = parse_cue_sheet(*text);
  if (!sheet) return std::nullopt;
  // libcdio reads one BIN, the one named as the sheet (x.cue: x.bin); the sheet's FILE
  // must name a file that exists as well.
  if (sheet->files.size() != 1 || path.size() < 4) return std::nullopt;
  const std::string& f = sheet->files.front();
  if (!kernel::file_exists(f.front() == '/' ? f : kernel::join_path(kernel::folder_of(path), f))) return std::nullopt;
  const std::string bin = path.substr(0, path.size() - 4) + ".bin";
  if (!kernel::InputFile::open(bin, kernel::kNoSizeLimit, kernel::NameMatch::exact)) return std::nullopt;
  return sheet;
}

}  // namespace quba::drives
