/*
 * Looks up resources in tables that are already in memory, each bounded by a start and an end
 * symbol. A search picks the module's table, turns both keys into text and returns the address of
 * the matching entry as the HRSRC, which the size and load calls cast back. Parsed tables stay in
 * static storage, so these handles remain usable between calls.
 */
#include "system/resources/resources.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "system/kernel/handles.h"
#include "system/resources/resource_table.h"

// The linked table, when the executable carries one (weak: absent in programs built
// without resources, which then find nothing).
extern "C" {
extern const unsigned char quba_resource_section_start[] __attribute__((weak));
extern const unsigned char quba_resource_section_end[] __attribute__((weak));
}

namespace quba {

namespace {

using Table = std::vector<resources::EntryView>;

const Table* executable_table() {
  // Parsed on the first call only; the language makes this initialization safe when several
  // threads arrive at once.
  static const std::optional<Table> table = []() -> std::optional<Table> {
    // An undefined weak symbol has a null address, so presence is tested before the range is
    // formed.
    if (!quba_resource_section_start || !quba_resource_section_end ||
        static_cast<const void*>(quba_resource_section_end) <= static_cast<const void*>(quba_resource_section_start))
      return std::nullopt;
    return resources::read_table(std::span<const std::uint8_t>(
        quba_resource_section_start, std::size_t(quba_resource_section_end - quba_resource_section_start)));
  }();
  return table ? &*table : nullptr;
}

// Modules opened with LoadLibraryA export the same two symbols when they carry a table.
const Table* module_table(HMODULE module) {
  static std::mutex mutex;
  static std::map<HMODULE, std::optional<Table>> tables;
  // The lock covers both search and insertion. The returned pointer may outlive it because map
  // nodes do not move when others are added, and stored tables are not changed or erased.
  std::lock_guard lock(mutex);
  auto it = tables.find(module);
  if (it == tables.end()) {
    auto* start = static_cast<const std::uint8_t*>(GetProcAddress(module, "quba_resource_section_start"));
    auto* end = static_cast<const std::uint8_t*>(GetProcAddress(module, "quba_resource_section_end"));
    std::optional<Table> t;
    if (start && end && end > start)
      t = resources::read_table(std::span<const std::uint8_t>(start, std::size_t(end - start)));
    // A module without a usable table is stored as nullopt, so its symbols are not looked up
    // again.
    it = tables.emplace(module, std::move(t)).first;
  }
  return it->second ? &*it->second : nullptr;
}

const Table* table_of(HMODULE module) {
  if (!module || kernel::is_executable_module(module)) return executable_table();
  return module_table(module);
}

std::string key_text(LPCSTR p) {
  // Pointer values below 0x10000 are numbers: MAKEINTRESOURCEA(10) becomes "#10", the form the
  // table stores. Other values are read as zero-terminated text.
  if (IS_INTRESOURCE(p)) return resources::numbered(static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(p)));
  return p;
}

}  // namespace

HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type) {
  // Null must be caught first, as IS_INTRESOURCE accepts it and key_text would turn it into "#0".
  if (!name || !type) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const Table* table = table_of(module);
  if (!table) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  const resources::EntryView* e = resources::find_entry(*table, key_text(type), key_text(name));
  if (!e) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  return e;
}

DWORD SizeofResource(HMODULE, HRSRC resource) {
  if (!resource) return 0;
  // The cast cannot be checked, so the handle must come from FindResourceA.
  return static_cast<DWORD>(static_cast<const resources::EntryView*>(resource)->data.size());
}

HGLOBAL LoadResource(HMODULE, HRSRC resource) {
  if (!resource) return nullptr;
  const auto* e = static_cast<const resources::EntryView*>(resource);
  // An empty resource still loads; its pointer is then that of its (empty) place.
  return e->data.data() ? static_cast<const void*>(e->data.data()) : static_cast<const void*>(e);
}

const void* LockResource(HGLOBAL loaded) { return loaded; }
BOOL UnlockResource(HGLOBAL) { return 0; }
BOOL FreeResource(HGLOBAL) { return 0; }

}  // namespace quba
