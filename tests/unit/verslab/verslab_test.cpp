// TVersionLabel over real version blocks: this test program carries the program's own
// resources (quba.rc), the fixture programs other blocks or none.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "components/verslab.h"

using namespace quba;

namespace {

// A label reading another file than the running program.
class FileLabel : public TVersionLabel {
 public:
  explicit FileLabel(const std::string& path = "") : TVersionLabel(nullptr), path_(path) {
    // As a stored form's LangCharset does: the text is built again, from this file.
    SetLangCharset("-1");
  }
  std::string path_;

 protected:
  std::string VersionFileName() const override {
    return path_.empty() ? TVersionLabel::VersionFileName() : path_;
  }
};

struct EntryCase {
  TVersionResources resource;
  const char* text;
};

}  // namespace

TEST(VersionLabel, ShowsTheProgramsOwnFileVersionAfterItsCaption) {
  TVersionLabel label(nullptr);
  EXPECT_EQ(label.Caption(), "File Version: 4.6.2.0");
  EXPECT_EQ(label.LangCharset(), "040904E4") << "the first translation, resolved once";
  EXPECT_EQ(label.VersionResourceKey(), "FileVersion");
  EXPECT_EQ(label.InfoPrefix(), "File Version:");
  EXPECT_TRUE(label.ShowInfoPrefix());
  EXPECT_TRUE(label.AutoSize());
  EXPECT_FALSE(label.WordWrap());

  FileLabel built(QUBA_EXECUTABLE);
  EXPECT_EQ(built.Caption(), "File Version: 4.6.2.0") << "the built quba";
}

// Every entry through VersionResource: the table's name and caption, the block's value.
TEST(VersionLabel, EachEntryWithTheTablesCaption) {
  const EntryCase cases[] = {
      {vrCompanyName, "Company Name: Brimwold"},
      {vrFileDescription, "File Description: Quba Screen Saver"},
      {vrFileVersion, "File Version: 4.6.2.0"},
      {vrInternalName, "Internal Name: quba"},
      {vrLegalCopyright, "Legal Copyright: Copyright (C) Brimwold"},
      {vrOriginalFilename, "Original Filename: quba"},
      {vrProductName, "Product Name: Quba ScreenSaver4"},
      {vrProductVersion, "Product Version: 4.6.2.0"},
      {vrComments, "Comments: < Error retrieving version info >"},  // not in the block
      {vrFlags, "Flags: "},                                          // no flag set
  };
  TVersionLabel label(nullptr);
  for (const EntryCase& c : cases) {
    label.SetVersionResource(c.resource);
    EXPECT_EQ(label.Caption(), c.text);
    EXPECT_EQ(label.VersionResourceKey(), VersionResourceNames[c.resource].Key);
  }
}

TEST(VersionLabel, SettersShapeTheText) {
  TVersionLabel label(nullptr);
  label.SetShowInfoPrefix(false);
  EXPECT_EQ(label.Caption(), "4.6.2.0");
  label.SetShowInfoPrefix(true);
  // A key on its own becomes its own caption; a caption set afterwards wins.
  label.SetVersionResourceKey("ProductVersion");
  EXPECT_EQ(label.Caption(), "ProductVersion 4.6.2.0");
  label.SetInfoPrefix("Build:");
  EXPECT_EQ(label.Caption(), "Build: 4.6.2.0");
  label.SetVersionResourceKey("NoSuchEntry");
  EXPECT_EQ(label.Caption(), "NoSuchEntry < Error retrieving version info >");
  // VersionResource acts even for the value it has, putting back name and caption.
  label.SetVersionResource(vrFileVersion);
  EXPECT_EQ(label.Caption(), "File Version: 4.6.2.0");
  // A block the file lacks fails every entry; "-1" anew resolves the first translation.
  label.SetLangCharset("041104B0");
  EXPECT_EQ(label.Caption(), "File Version: < Error retrieving version info >");
  label.SetVersionResource(vrProductName);
  EXPECT_EQ(label.Caption(), "Product Name: < Error retrieving version info >");
  label.SetLangCharset("-1");
  EXPECT_EQ(label.Caption(), "Product Name: Quba ScreenSaver4");
  EXPECT_EQ(label.LangCharset(), "040904E4");
}

// The first translation names the block (language first, four upper-case hex digits
// each); another block is reached by naming it; an empty entry and missing ones.
TEST(VersionLabel, OtherTranslationsAndEntries) {
  FileLabel german(QUBA_FIXTURE_GERMAN);
  EXPECT_EQ(german.LangCharset(), "040704B0");
  EXPECT_EQ(german.Caption(), "File Version: 1.2.3.4");
  german.SetVersionResource(vrProductVersion);
  EXPECT_EQ(german.Caption(), "Product Version: 5.6.7.8 Beta");
  german.SetVersionResource(vrComments);
  EXPECT_EQ(german.Caption(), "Comments: < No Version Info >");
  german.SetVersionResource(vrCompanyName);
  EXPECT_EQ(german.Caption(), "Company Name: < Error retrieving version info >");
  german.SetVersionResource(vrFileVersion);
  german.SetLangCharset("040904E4");
  EXPECT_EQ(german.Caption(), "File Version: english 1.2");

  FileLabel neutral(QUBA_FIXTURE_LANG0400);
  EXPECT_EQ(neutral.LangCharset(), "040004E4");
  EXPECT_EQ(neutral.Caption(), "File Version: 9.8.7.6");

  FileLabel untranslated(QUBA_FIXTURE_NOTRANS);
  EXPECT_EQ(untranslated.Caption(), "File Version: < Error retrieving translation info >");
  EXPECT_EQ(untranslated.LangCharset(), "-1") << "nothing resolved";
  untranslated.SetLangCharset("040904E4");
  EXPECT_EQ(untranslated.Caption(), "File Version: 1.0");
}

TEST(VersionLabel, FlagsInTheirOrderWithoutALeadingComma) {
  FileLabel german(QUBA_FIXTURE_GERMAN);  // 0x21
  german.SetVersionResource(vrFlags);
  EXPECT_EQ(german.Caption(), "Flags: Debug Build, Special Build");
  FileLabel neutral(QUBA_FIXTURE_LANG0400);  // 0x1E
  neutral.SetVersionResource(vrFlags);
  EXPECT_EQ(neutral.Caption(), "Flags: Pre-Release Build, Patched Build, Private Build, InfoInferred");
  neutral.SetShowInfoPrefix(false);
  EXPECT_EQ(neutral.Caption(), "Pre-Release Build, Patched Build, Private Build, InfoInferred");
}

// Failures are text, the caption before them as well.
TEST(VersionLabel, FilesWithoutTheBlockAndTheDesigner) {
  for (const char* path : {QUBA_FIXTURE_PLAIN, "/nonexistent/quba"}) {
    FileLabel label(path);
    EXPECT_EQ(label.Caption(), "File Version: < No Data Available >") << path;
    label.SetVersionResource(vrFlags);
    EXPECT_EQ(label.Caption(), "Flags: < No Data Available >") << path;
    label.SetShowInfoPrefix(false);
    EXPECT_EQ(label.Caption(), "< No Data Available >") << path;
  }
  TVersionLabel designed(nullptr);
  designed.SetComponentState(csDesigning, true);
  designed.SetLangCharset("-1");
  EXPECT_EQ(designed.Caption(), "File Version: < No design info >");
  EXPECT_EQ(designed.LangCharset(), "-1");
}
