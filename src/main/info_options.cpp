/*
 * Answers the information requests that Run handles before it sets anything up. ParseInfoRequest
 * picks the request, and Run then prints the text from UsageText or VersionText. VersionText loads
 * the executable's version block into a buffer and has StringValue look up single strings in it.
 * An empty result makes Run print an error and return 1.
 */
#include "main/info_options.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "system/version/version.h"

namespace quba {

// Run passes the parameter before upper-casing it, so "-H" gives None here and goes on to
// ParseSaverMode.
TInfoRequest ParseInfoRequest(const std::string& first) {
  if (first == "--help" || first == "-h") return TInfoRequest::Help;
  if (first == "--version" || first == "-v") return TInfoRequest::Version;
  return TInfoRequest::None;
}

std::string UsageText() {
  return "Usage: quba [MODE [WINDOW]]\n"
         "       quba --root | --window-id WINDOW\n"
         "A screen saver: a picture over the screen, a dancer walking along its bottom edge\n"
         "and the music chosen in its settings. Only the first letters of MODE count, in\n"
         "upper or lower case:\n"
         "  /c, -c, c..., none      the settings dialog\n"
         "  /s, -s, s..., any other run the saver full screen\n"
         "  /p, -p, p... WINDOW     draw the preview into the X window WINDOW (decimal)\n"
         "  /a, -a, a... WINDOW     change the saver's password, its dialog over WINDOW\n"
         "  --root                  run inside the window $XSCREENSAVER_WINDOW names\n"
         "  --window-id WINDOW      run inside WINDOW (0x... or decimal), silent\n"
         "  -h, --help              print this help and exit\n"
         "  -v, --version           print the version and exit\n"
         "One copy runs at a time, except inside a lent window (--root, --window-id).\n"
         "See quba(1).\n";
}

namespace {

// A text value of the version block under the translation it lists first.
std::string StringValue(const void* block, const char* name) {
  void* value = nullptr;
  UINT length = 0;
  // The length is in bytes: a language and code page pair takes two 16-bit words, so anything
  // under 4 could not fill pair[0] and pair[1].
  if (!VerQueryValueA(block, "\\VarFileInfo\\Translation", &value, &length) || length < 4) return {};
  const auto* pair = static_cast<const std::uint16_t*>(value);
  char path[64];
  // Words 0x0409 and 0x04E4 with "FileVersion" give \StringFileInfo\040904E4\FileVersion. The
  // longest name used, "LegalCopyright", needs 40 bytes with its terminator.
  std::snprintf(path, sizeof path, "\\StringFileInfo\\%04X%04X\\%s", pair[0], pair[1], name);
  if (!VerQueryValueA(block, path, &value, &length) || length == 0) return {};
  // The value points into the caller's block; returning a std::string copies it, so the result
  // outlives that buffer.
  return static_cast<const char*>(value);
}

}  // namespace

std::string VersionText(const std::string& exe) {
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeA(exe.c_str(), &handle);
  if (size == 0) return {};
  std::vector<std::uint8_t> buffer(size);
  if (!GetFileVersionInfoA(exe.c_str(), 0, size, buffer.data())) return {};
  const std::string version = StringValue(buffer.data(), "FileVersion");
  if (version.empty()) return {};
  std::string text = "quba " + version + "\n";
  if (const std::string copyright = StringValue(buffer.data(), "LegalCopyright"); !copyright.empty())
    text += copyright + "\n";
  return text;
}

}  // namespace quba
