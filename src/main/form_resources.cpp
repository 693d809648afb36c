/*
 * Registers a lookup that turns a form's class name into a parsed form, or nullopt when its
 * resource is not found or cannot be loaded.
 */
#include "main/form_resources.h"

#include <string>

#include "framework/formtext.h"
#include "framework/streaming.h"
#include "system/resources/resources.h"

namespace quba {

void InstallFormResourceLoader() {
  SetFormResourceLoader([](const std::string& className) -> std::optional<TFormObject> {
    const HMODULE self = GetModuleHandleA(nullptr);
    HRSRC res = FindResourceA(self, className.c_str(), RT_RCDATA);
    if (!res) return std::nullopt;
    HGLOBAL loaded = LoadResource(self, res);
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes) return std::nullopt;
    // The explicit length means no terminating zero is needed, and the copy stays valid after the
    // unlock.
    std::string text(static_cast<const char*>(bytes), SizeofResource(self, res));
    UnlockResource(loaded);
    return ParseFormText(text);
  });
}

}  // namespace quba
