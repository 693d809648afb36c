// The framework's own classes that stored forms create by name.
#include "framework/comctrls.h"
#include "framework/dialogs.h"
#include "framework/extctrls.h"
#include "framework/forms.h"
#include "framework/stdctrls.h"

namespace quba {

void RegisterStandardClasses() {
  RegisterClass<TLabel>();
  RegisterClass<TButton>();
  RegisterClass<TCheckBox>();
  RegisterClass<TTrackBar>();
  RegisterClass<TProgressBar>();
  RegisterClass<TTimer>();
  RegisterClass<TOpenDialog>();
  RegisterClass<TForm>();
}

}  // namespace quba
