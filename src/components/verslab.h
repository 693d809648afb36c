// Unit verslab: TVersionLabel, a label showing one entry of the running executable's own
// version resource, optionally after a caption ("File Version: 4.6.2.0").
//
// The text is built anew from the file whenever a property that shapes it changes (never
// on painting or on a timer): the block is read into a fresh buffer, the entry looked up,
// the buffer released. Choosing VersionResource sets VersionResourceKey and InfoPrefix to
// the entry's name and caption from the table below; setting VersionResourceKey alone
// makes the caption that name, until InfoPrefix is set. LangCharset names the string
// block to look in ("040904E4"), or is "-1" for the file's first translation, which the
// first lookup resolves and keeps.
//
// Nothing that goes wrong raises or shows a box; it becomes the label's text:
//   "< No Data Available >"                  the file has no version resource
//   "< Error retrieving version info >"      unreadable, or the entry or block is missing
//   "< Error retrieving translation info >"  no usable translation list
//   "< No Version Info >"                    the entry exists but is empty
//   "< No design info >"                     in a form designer (csDesigning)
// The caption is put before these too when ShowInfoPrefix is True.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "framework/stdctrls.h"

namespace quba {

enum TVersionResources : std::uint8_t {
  vrCompanyName, vrFileDescription, vrFileVersion, vrInternalName, vrLegalCopyright,
  vrOriginalFilename, vrProductName, vrProductVersion, vrComments, vrFlags
};

// For each TVersionResources value: the entry's name and its caption. vrFlags shows the
// fixed information's file flags; its name is never looked up.
struct TVersionResourceName {
  const char* Key;
  const char* Caption;
};
extern const std::array<TVersionResourceName, 10> VersionResourceNames;

class TVersionLabel : public TCustomLabel {
  QUBA_CLASS(TVersionLabel, TCustomLabel)
  // WordWrap False, AutoSize True, ShowInfoPrefix True, LangCharset "-1", VersionResource
  // vrFileVersion, each through its setter.
  explicit TVersionLabel(TComponent* AOwner);

  TVersionResources VersionResource() const { return FVersionResource; }
  // Always acts, even for the present value.
  void SetVersionResource(TVersionResources Value);
  const std::string& VersionResourceKey() const { return FVersionResourceKey; }
  void SetVersionResourceKey(const std::string& Value);
  const std::string& InfoPrefix() const { return FInfoPrefix; }
  void SetInfoPrefix(const std::string& Value);
  bool ShowInfoPrefix() const { return FShowInfoPrefix; }
  void SetShowInfoPrefix(bool Value);
  const std::string& LangCharset() const { return FLangCharset; }
  void SetLangCharset(const std::string& Value);

 protected:
  // The file whose version resource is shown: the running executable.
  virtual std::string VersionFileName() const;
  // Builds the text and makes it the caption.
  void Refresh();

 private:
  std::string BuildText();
  std::string StringEntry(const void* Block);
  static std::string FlagsText(const void* Block);

  TVersionResources FVersionResource = vrFileVersion;
  std::string FInfoPrefix;
  bool FShowInfoPrefix = false;
  std::string FVersionResourceKey;
  std::string FLangCharset;
};

}  // namespace quba
