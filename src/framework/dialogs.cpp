// ShowMessage and TOpenDialog.
#include "framework/dialogs.h"


#include <cstdlib>
#include <filesystem>

#include "framework/application.h"
#include "framework/display.h"
#include "framework/env_log.h"
#include "framework/message_queue.h"

#include <FL/Fl.H>
#include <FL/Fl_Native_File_Chooser.H>
#include <FL/fl_ask.H>

namespace quba {

void ShowMessage(const std::string& Msg) {
  if (detail::AppendToLogFromEnv("QUBA_MESSAGE_LOG", Msg)) return;
  if (!detail::ToolkitDisplay()) {
    std::fprintf(stderr, "%s\n", Msg.c_str());
    return;
  }
  detail::CallbackScope scope;
  Application->EnsureWindowIcons();
  fl_message_title(Application->Title().c_str());
  fl_message("%s", Msg.c_str());
}

void TOpenDialog::RegisterProperties(TClassBuilder<TOpenDialog>& b) {
  b.String("DefaultExt", &TOpenDialog::SetDefaultExt);
  b.String("FileName", &TOpenDialog::SetFileName);
  b.String("Filter", &TOpenDialog::SetFilter);
  b.Integer("FilterIndex", &TOpenDialog::SetFilterIndex);
  b.String("InitialDir", &TOpenDialog::SetInitialDir);
  b.String("Title", &TOpenDialog::SetTitle);
  b.DesignOnly("Options");
}

std::string TOpenDialog::FilterToFltk(const std::string& filter) {
  std::string out;
  std::size_t pos = 0;
  while (pos < filter.size()) {
    std::size_t bar = filter.find('|', pos);
    std::string desc = filter.substr(pos, bar == std::string::npos ? std::string::npos : bar - pos);
    // A description with no bar after it has no pattern, so it is dropped: "Wave|*.wav|Other"
    // gives just the Wave line.
    if (bar == std::string::npos) break;
    std::size_t end = filter.find('|', bar + 1);
    std::string pats = filter.substr(bar + 1, end == std::string::npos ? std::string::npos : end - bar - 1);
    pos = end == std::string::npos ? filter.size() : end + 1;
    // "*.wav;*.mid" -> "*.{wav,mid}" when every pattern is "*.ext", else "{a,b}".
    std::vector<std::string> parts;
    // Splits the patterns at semicolons. Empty pieces are skipped, so "*.wav;;*.mid" gives two
    // parts.
    std::size_t p = 0;
    while (p <= pats.size()) {
      std::size_t semi = pats.find(';', p);
      std::string one = pats.substr(p, semi == std::string::npos ? std::string::npos : semi - p);
      if (!one.empty()) parts.push_back(one);
      if (semi == std::string::npos) break;
      p = semi + 1;
    }
    std::string pattern;
    // The short form needs each pattern to be "*." plus a plain extension. "*.wav;*.mid" passes,
    // while "*.wav;take*" does not and becomes "{*.wav,take*}".
    bool allExt = !parts.empty();
    for (const std::string& s : parts)
      if (s.size() < 3 || s.compare(0, 2, "*.") != 0 || s.find_first_of("*?[{", 2) != std::string::npos) allExt = false;
    // A lone pattern is passed on as written, so "*.*" needs no braces.
    if (parts.size() == 1) pattern = parts[0];
    else if (allExt) {
      pattern = "*.{";
      for (std::size_t i = 0; i < parts.size(); ++i) pattern += (i ? "," : "") + parts[i].substr(2);
      pattern += "}";
    } else {
      pattern = "{";
      for (std::size_t i = 0; i < parts.size(); ++i) pattern += (i ? "," : "") + parts[i];
      pattern += "}";
    }
    if (!out.empty()) out += "\n";
    out += desc + "\t" + pattern;
  }
  return out;
}

bool TOpenDialog::Execute() {
  if (const char* answer = std::getenv("QUBA_OPEN_DIALOG_ANSWER")) {
    if (!*answer) return false;
    // Path arithmetic only (the working folder in front of a relative answer): the file
    // is neither opened nor required to exist.
    FFileName = std::filesystem::absolute(answer).string();
    return true;
  }
  if (!detail::ToolkitDisplay()) return false;
  detail::CallbackScope scope;
  // FLTK's own chooser, not GTK's: GTK's runs a loop of its own that serves none of the
  // program's events (timers, posted messages, the termination signals), so a SIGTERM
  // would wait until the user closed the chooser. FLTK's runs in FLTK's loop, and is
  // hidden, and so returns, when the program is asked to end.
  Fl::option(Fl::OPTION_FNFC_USES_GTK, false);
  Application->EnsureWindowIcons();
  Fl_Native_File_Chooser chooser(Fl_Native_File_Chooser::BROWSE_FILE);
  if (!FTitle.empty()) chooser.title(FTitle.c_str());
  std::string filter = FilterToFltk(FFilter);
  if (!filter.empty()) {
    chooser.filter(filter.c_str());
    chooser.filter_value(FFilterIndex > 0 ? FFilterIndex - 1 : 0);
  }
  if (!FInitialDir.empty()) chooser.directory(FInitialDir.c_str());
  if (!FFileName.empty()) chooser.preset_file(FFileName.c_str());
  int r = chooser.show();
  if (r != 0 || !chooser.filename() || !*chooser.filename()) return false;
  FFileName = chooser.filename();
  return true;
}

}  // namespace quba
