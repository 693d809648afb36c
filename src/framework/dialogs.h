// The simple message box and the file-open dialog.
#pragma once

#include <string>

#include "framework/component.h"

namespace quba {

// Shows the text in a modal box with an OK button, titled with Application->Title, and
// returns when the user closes it. When $QUBA_MESSAGE_LOG names a file, the text and a
// newline are appended to it instead and nothing is shown (tests, unattended runs).
void ShowMessage(const std::string& Msg);

enum TOpenOption { ofReadOnly, ofOverwritePrompt, ofHideReadOnly, ofNoChangeDir,
                   ofShowHelp, ofNoValidate, ofAllowMultiSelect, ofExtensionDifferent,
                   ofPathMustExist, ofFileMustExist, ofCreatePrompt, ofShareAware,
                   ofNoReadOnlyReturn, ofNoTestFileCreate, ofNoNetworkButton,
                   ofNoLongNames, ofOldStyleDialog, ofNoDereferenceLinks, ofEnableSizing };
using TOpenOptions = TSet<TOpenOption>;

// The file-open dialog. Filter is "Description|pattern;pattern|Description|..." as the
// platform has it. Execute shows the dialog (FLTK's chooser) and returns true with
// FileName set to the chosen file's full path, false when the user cancels (FileName then
// unchanged).
// For tests: when $QUBA_OPEN_DIALOG_ANSWER is set, no dialog is shown: a non-empty value
// is taken as the chosen path, an empty value as a cancel.
class TOpenDialog : public TComponent {
  QUBA_CLASS(TOpenDialog, TComponent)
  explicit TOpenDialog(TComponent* AOwner) : TComponent(AOwner) {}
  bool Execute();
  const std::string& FileName() const { return FFileName; }
  void SetFileName(const std::string& v) { FFileName = v; }
  const std::string& Filter() const { return FFilter; }
  void SetFilter(const std::string& v) { FFilter = v; }
  int FilterIndex() const { return FFilterIndex; }
  void SetFilterIndex(int v) { FFilterIndex = v; }
  const std::string& InitialDir() const { return FInitialDir; }
  void SetInitialDir(const std::string& v) { FInitialDir = v; }
  const std::string& Title() const { return FTitle; }
  void SetTitle(const std::string& v) { FTitle = v; }
  const std::string& DefaultExt() const { return FDefaultExt; }
  void SetDefaultExt(const std::string& v) { FDefaultExt = v; }
  TOpenOptions Options() const { return FOptions; }
  void SetOptions(TOpenOptions v) { FOptions = v; }

  // "Sound Files|*.wav;*.mid" -> "Sound Files\t*.{wav,mid}" (one line per entry).
  static std::string FilterToFltk(const std::string& filter);

 private:
  std::string FFileName, FFilter, FInitialDir, FTitle, FDefaultExt;
  int FFilterIndex = 1;
  TOpenOptions FOptions{ofHideReadOnly, ofEnableSizing};
};

}  // namespace quba
