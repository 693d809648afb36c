/*
 * Turns an entry of the executable's version resource into a label caption. The setters store a
 * value and lead to Refresh, which has BuildText read the resource into a temporary buffer and
 * pass it to StringEntry for a named text or to FlagsText for the flag bits. Choosing a resource
 * runs through the key setter and then the prefix setter, so their order decides which caption
 * remains. A lookup can also change state: StringEntry replaces a LangCharset of "-1" with the
 * block name it found.
 */
#include "components/verslab.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "framework/application.h"
#include "system/version/version.h"

namespace quba {

// Indexed by the numeric value of TVersionResources, so the rows must stay in the enum's order:
// vrFileVersion is 2 and picks the third row.
const std::array<TVersionResourceName, 10> VersionResourceNames = {{
    {"CompanyName", "Company Name:"},
    {"FileDescription", "File Description:"},
    {"FileVersion", "File Version:"},
    {"InternalName", "Internal Name:"},
    {"LegalCopyright", "Legal Copyright:"},
    {"OriginalFilename", "Original Filename:"},
    {"ProductName", "Product Name:"},
    {"ProductVersion", "Product Version:"},
    {"Comments", "Comments:"},
    {"Flags", "Flags:"},
}};

namespace {

const TEnumNames<TVersionResources> kVersionResourceNames = {
    {"vrCompanyName", vrCompanyName},       {"vrFileDescription", vrFileDescription},
    {"vrFileVersion", vrFileVersion},       {"vrInternalName", vrInternalName},
    {"vrLegalCopyright", vrLegalCopyright}, {"vrOriginalFilename", vrOriginalFilename},
    {"vrProductName", vrProductName},       {"vrProductVersion", vrProductVersion},
    {"vrComments", vrComments},             {"vrFlags", vrFlags},
};

const TEnumNames<TAlignment> kAlignments = {
    {"taLeftJustify", taLeftJustify}, {"taRightJustify", taRightJustify}, {"taCenter", taCenter}};

// Stored forms create the label by its class name.
const bool registered = (RegisterClass<TVersionLabel>(), true);

constexpr const char* kNoData = "< No Data Available >";
constexpr const char* kErrorVersion = "< Error retrieving version info >";
constexpr const char* kErrorTranslation = "< Error retrieving translation info >";
constexpr const char* kNoVersionInfo = "< No Version Info >";
constexpr const char* kNoDesignInfo = "< No design info >";

// VS_FIXEDFILEINFO: the file-flags word is the eighth 32-bit field.
constexpr UINT kFileFlagsOffset = 28;

}  // namespace

// Applying VersionResource overwrites the key and the prefix, so a stored VersionResourceKey or
// InfoPrefix survives only when it is applied afterwards.
void TVersionLabel::RegisterProperties(TClassBuilder<TVersionLabel>& b) {
  b.Enum("VersionResource", &TVersionLabel::SetVersionResource, kVersionResourceNames);
  b.String("VersionResourceKey", &TVersionLabel::SetVersionResourceKey);
  b.String("InfoPrefix", &TVersionLabel::SetInfoPrefix);
  b.Boolean("ShowInfoPrefix", &TVersionLabel::SetShowInfoPrefix);
  b.String("LangCharset", &TVersionLabel::SetLangCharset);
  b.Boolean("WordWrap", &TVersionLabel::SetWordWrap);
  // Align, Color, Font and ParentFont are every control's; the label's own come again.
  b.Boolean("AutoSize", &TVersionLabel::SetAutoSize);
  b.Enum("Alignment", &TVersionLabel::SetAlignment, kAlignments);
}

// The setters already refresh here, so the file is read during construction, and the virtual
// VersionFileName resolves to this class's version even for a descendant. LangCharset may
// therefore hold a resolved block name by the time the constructor ends.
TVersionLabel::TVersionLabel(TComponent* AOwner) : TCustomLabel(AOwner) {
  (void)registered;
  SetWordWrap(false);
  SetAutoSize(true);
  SetShowInfoPrefix(true);
  SetLangCharset("-1");
  SetVersionResource(vrFileVersion);
}

void TVersionLabel::SetVersionResource(TVersionResources Value) {
  FVersionResource = Value;
  // at() throws std::out_of_range for a value above 9.
  const TVersionResourceName& names = VersionResourceNames.at(std::size_t(Value));
  // The key goes first because its setter also makes the key the prefix: vrFileVersion gives
  // "FileVersion", which the next call replaces with "File Version:".
  SetVersionResourceKey(names.Key);
  SetInfoPrefix(names.Caption);
}

void TVersionLabel::SetVersionResourceKey(const std::string& Value) {
  if (Value == FVersionResourceKey) return;
  // Stored before SetInfoPrefix, since the refresh started there already looks up the entry by
  // this key.
  FVersionResourceKey = Value;
  SetInfoPrefix(Value);
}

void TVersionLabel::SetInfoPrefix(const std::string& Value) {
  if (Value == FInfoPrefix) return;
  FInfoPrefix = Value;
  Refresh();
}

void TVersionLabel::SetShowInfoPrefix(bool Value) {
  if (Value == FShowInfoPrefix) return;
  FShowInfoPrefix = Value;
  Refresh();
}

// Setting "-1" again after a lookup has resolved it differs from the kept name, so the translation
// is looked up afresh.
void TVersionLabel::SetLangCharset(const std::string& Value) {
  if (Value == FLangCharset) return;
  FLangCharset = Value;
  Refresh();
}

std::string TVersionLabel::VersionFileName() const { return Application->ExeName(); }

void TVersionLabel::Refresh() { SetCaption(BuildText()); }

std::string TVersionLabel::BuildText() {
  std::string body;
  if (ComponentState().Contains(csDesigning)) {
    body = kNoDesignInfo;
  } else {
    const std::string path = VersionFileName();
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
    if (size == 0) {
      body = kNoData;
    } else {
      // One byte more than asked for; freed on every way out of this block.
      std::vector<std::uint8_t> buffer(std::size_t(size) + 1);
      if (!GetFileVersionInfoA(path.c_str(), 0, size, buffer.data()))
        body = kErrorVersion;
      else
        body = FVersionResource == vrFlags ? FlagsText(buffer.data()) : StringEntry(buffer.data());
    }
  }
  return FShowInfoPrefix ? FInfoPrefix + " " + body : body;
}

std::string TVersionLabel::StringEntry(const void* Block) {
  void* value = nullptr;
  UINT length = 0;
  if (FLangCharset == "-1") {
    // A translation takes four bytes, a language word and a code page word; further pairs are
    // ignored.
    if (!VerQueryValueA(Block, "\\VarFileInfo\\Translation", &value, &length) || length < 4)
      return kErrorTranslation;
    const auto* words = static_cast<const std::uint8_t*>(value);
    // The words are assembled low byte first: 09 04 E4 04 gives 0x0409 and 0x04E4, hence
    // "040904E4", eight digits plus the NUL that block has room for.
    const unsigned language = words[0] | words[1] << 8;
    const unsigned codepage = words[2] | words[3] << 8;
    char block[9];
    std::snprintf(block, sizeof block, "%04X%04X", language, codepage);
    FLangCharset = block;  // resolved once; no refresh
  }
  const std::string path = "\\StringFileInfo\\" + FLangCharset + "\\" + FVersionResourceKey;
  if (!VerQueryValueA(Block, path.c_str(), &value, &length)) return kErrorVersion;
  // A length of 0 or 1 leaves room for no more than a terminating NUL.
  if (length < 2) return kNoVersionInfo;
  const char* text = static_cast<const char*>(value);
  return std::string(text, strnlen(text, length));
}

// Gives an empty text when none of the listed bits is set or the fixed block is shorter than 32
// bytes.
std::string TVersionLabel::FlagsText(const void* Block) {
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(Block, "\\", &value, &length)) return kErrorVersion;
  std::string body;
  if (length < kFileFlagsOffset + 4) return body;
  std::uint32_t flags = 0;
  // Copied rather than dereferenced, so the field's alignment in the byte buffer does not matter.
  std::memcpy(&flags, static_cast<const std::uint8_t*>(value) + kFileFlagsOffset, sizeof flags);
  static constexpr std::pair<std::uint32_t, const char*> kFlags[] = {
      {0x01, ", Debug Build"},  {0x02, ", Pre-Release Build"}, {0x04, ", Patched Build"},
      {0x08, ", Private Build"}, {0x10, ", InfoInferred"},      {0x20, ", Special Build"},
  };
  // Flags of 0x03 collect ", Debug Build, Pre-Release Build"; dropping the first two characters
  // leaves "Debug Build, Pre-Release Build".
  for (const auto& [bit, text] : kFlags)
    if (flags & bit) body += text;
  if (!body.empty() && body[0] == ',') body.erase(0, 2);
  return body;
}

}  // namespace quba
