// quba_rc: packs the resources listed in a manifest into the table that is linked into
// the executable as the section ".quba_rsrc".
//
//   quba_rc <manifest.rc> <out.bin> <out.cpp> <out.d>
//
// Manifest lines: NAME TYPE FILE (blank lines and "//" comments skipped; FILE relative
// to the manifest's folder, quoted when it holds spaces).
//   NAME  a number (a numbered resource) or a word (stored upper-cased, as rc does)
//   TYPE  BITMAP (a .bmp file; its 14-byte file header is dropped, as on Windows),
//         RCDATA (the file's bytes), VERSIONINFO (a version description, compiled into
//         a VS_VERSIONINFO block), or any other word for a named type.
// Writes the packed table, a C++ source whose assembly includes it into the section with
// the symbols quba_resource_section_start/_end, and a depfile naming every input.
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "system/resources/resource_table.h"
#include "system/version/version_block.h"

namespace {

using quba::resources::Entry;

bool read_file(const std::string& path, std::vector<std::uint8_t>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool write_file(const std::string& path, const std::string& bytes) {
  const std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out) return false;
  }
  return std::rename(tmp.c_str(), path.c_str()) == 0;
}

// Splits a line into words; a word in double quotes may hold spaces.
std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    if (i >= line.size()) break;
    std::string w;
    if (line[i] == '"') {
      const std::size_t e = line.find('"', i + 1);
      w = line.substr(i + 1, e == std::string::npos ? std::string::npos : e - i - 1);
      i = e == std::string::npos ? line.size() : e + 1;
    } else {
      while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) w += line[i++];
    }
    out.push_back(w);
  }
  return out;
}

std::string key_of(const std::string& word) {
  bool digits = !word.empty();
  for (char c : word) digits = digits && std::isdigit(static_cast<unsigned char>(c));
  if (digits) return quba::resources::numbered(static_cast<unsigned>(std::stoul(word)));
  std::string up;
  for (char c : word) up += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return up;
}

std::string escape_make(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (c == ' ' || c == '#' || c == '\\') out += '\\';
    if (c == '$') out += '$';
    out += c;
  }
  return out;
}

// The path goes into a gas string inside a C++ string literal; keep it plain.
bool plain_path(const std::string& path) {
  for (char c : path)
    if (c == '"' || c == '\\' || c == '\n') return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: quba_rc <manifest.rc> <out.bin> <out.cpp> <out.d>\n";
    return 2;
  }
  const std::string manifest = argv[1];
  const std::string folder = manifest.find('/') == std::string::npos ? "." : manifest.substr(0, manifest.rfind('/'));
  std::ifstream in(manifest);
  if (!in) {
    std::cerr << manifest << ": cannot be read\n";
    return 1;
  }
  std::vector<Entry> entries;
  std::vector<std::string> inputs{manifest};
  std::string line;
  int line_no = 0;
  auto fail = [&](const std::string& why) {
    std::cerr << manifest << ":" << line_no << ": " << why << "\n";
    return 1;
  };
  while (std::getline(in, line)) {
    ++line_no;
    const auto w = words(line);
    if (w.empty() || w[0].starts_with("//")) continue;
    if (w.size() != 3) return fail("expected NAME TYPE FILE");
    const std::string path = w[2].starts_with("/") ? w[2] : folder + "/" + w[2];
    inputs.push_back(path);
    std::vector<std::uint8_t> bytes;
    if (!read_file(path, bytes)) return fail("cannot read " + path);
    Entry e;
    e.name = key_of(w[0]);
    const std::string type = key_of(w[1]);
    if (type == "BITMAP") {
      if (bytes.size() < 14 + 40 || bytes[0] != 'B' || bytes[1] != 'M') return fail(path + " is not a bitmap file");
      e.type = quba::resources::numbered(quba::resources::kTypeBitmap);
      e.data.assign(bytes.begin() + 14, bytes.end());
    } else if (type == "RCDATA") {
      e.type = quba::resources::numbered(quba::resources::kTypeRcData);
      e.data = std::move(bytes);
    } else if (type == "VERSIONINFO") {
      std::string error;
      auto info = quba::version::parse_description(std::string(bytes.begin(), bytes.end()), &error);
      if (!info) {
        std::cerr << path << ": " << error << "\n";
        return 1;
      }
      e.type = quba::resources::numbered(quba::resources::kTypeVersion);
      e.data = quba::version::build_block(*info);
    } else {
      e.type = type;
      e.data = std::move(bytes);
    }
    for (const Entry& other : entries)
      if (other.type == e.type && other.name == e.name) return fail("duplicate resource " + w[0]);
    entries.push_back(std::move(e));
  }

  const auto table = quba::resources::pack_table(entries);
  const std::string bin = argv[2], cpp = argv[3], dep = argv[4];
  if (!plain_path(bin)) {
    std::cerr << "quba_rc: output path must not hold quotes or backslashes\n";
    return 1;
  }
  std::ostringstream src;
  src << "// Generated by quba_rc from " << manifest << "; do not edit.\n"
      << "__asm__(\n"
      << "  \".section " << quba::resources::kSectionName << ",\\\"a\\\"\\n\"\n"
      << "  \".balign 16\\n\"\n"
      << "  \".globl quba_resource_section_start\\n\"\n"
      << "  \"quba_resource_section_start:\\n\"\n"
      << "  \".incbin \\\"" << bin << "\\\"\\n\"\n"
      << "  \".globl quba_resource_section_end\\n\"\n"
      << "  \"quba_resource_section_end:\\n\"\n"
      << "  \".previous\\n\");\n";
  std::ostringstream deps;
  deps << escape_make(bin) << ":";
  for (const auto& i : inputs) deps << " " << escape_make(i);
  deps << "\n";
  if (!write_file(bin, std::string(table.begin(), table.end())) || !write_file(cpp, src.str()) ||
      !write_file(dep, deps.str())) {
    std::cerr << "quba_rc: cannot write the outputs\n";
    return 1;
  }
  return 0;
}
