/*
 * Finds published properties along a class's ancestor chain and keeps the process-wide registry
 * that turns a class name into its info and factory. Registration and lookup both fold names with
 * UpperCase, so case never matters, and both reach the map under one mutex. The first lookup also
 * brings in the framework's standard classes.
 */
#include "framework/typinfo.h"

#include <map>
#include <mutex>

#include "framework/component.h"

namespace quba {

const TPropInfo* TClassInfo::FindProperty(const std::string& name) const {
  for (const TClassInfo* c = this; c; c = c->parent_)
    for (const TPropInfo& p : c->props_)
      if (EqualsIgnoreCase(p.Name, name)) return &p;
  return nullptr;
}

// Compares infos by address, which works because BuildClassInfo keeps one static info per class; a
// class inherits from itself.
bool TClassInfo::InheritsFrom(const TClassInfo& other) const {
  for (const TClassInfo* c = this; c; c = c->parent_)
    if (c == &other) return true;
  return false;
}

void RaiseInvalidPropertyValue() { throw EReadError("Invalid property value"); }

namespace {

struct ClassEntry {
  const TClassInfo* info;
  TComponentFactory factory;
};

std::map<std::string, ClassEntry>& Registry() {
  static std::map<std::string, ClassEntry> r;
  return r;
}

std::mutex& RegistryMutex() {
  static std::mutex m;
  return m;
}

}  // namespace

void RegisterStandardClasses();  // stdclasses.cpp

void RegisterClassFactory(const TClassInfo& info, TComponentFactory factory) {
  std::lock_guard lock(RegistryMutex());
  Registry()[UpperCase(info.Name())] = ClassEntry{&info, std::move(factory)};
}

static const ClassEntry* FindEntry(const std::string& className) {
  static std::once_flag once;
  // Must run before the lock below: registering takes the same non-recursive mutex.
  std::call_once(once, [] { RegisterStandardClasses(); });
  std::lock_guard lock(RegistryMutex());
  auto it = Registry().find(UpperCase(className));
  return it == Registry().end() ? nullptr : &it->second;
}

const TClassInfo* FindClass(const std::string& className) {
  const ClassEntry* e = FindEntry(className);
  return e ? e->info : nullptr;
}

TComponentFactory FindClassFactory(const std::string& className) {
  const ClassEntry* e = FindEntry(className);
  return e ? e->factory : TComponentFactory{};
}

}  // namespace quba
