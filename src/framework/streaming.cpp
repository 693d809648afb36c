/*
 * Builds live components from a parsed form tree. Read walks the tree through ReadObject, which
 * sets an object's properties before descending into its children, then resolves the queued
 * references and finally runs Loaded. FCurrentProperty carries the path of the property being set,
 * for error texts and for references queued meanwhile. The resource loader is separate,
 * process-wide state behind a mutex.
 */
#include "framework/streaming.h"

#include <mutex>

namespace quba {

namespace {

// A function-local static is constructed on first use, so a loader may be installed even during
// static initialization.
std::mutex& LoaderMutex() {
  static std::mutex m;
  return m;
}
TFormResourceLoader& Loader() {
  static TFormResourceLoader l;
  return l;
}

std::string Describe(const std::string& path, int line) {
  return line > 0 ? FormatS("%s (line %s)", path, std::to_string(line)) : path;
}

}  // namespace

void SetFormResourceLoader(TFormResourceLoader loader) {
  std::lock_guard lock(LoaderMutex());
  Loader() = std::move(loader);
}

std::optional<TFormObject> FindFormResource(const std::string& className) {
  TFormResourceLoader l;
  {
    // The loader is copied under the lock and called outside it, so it may itself call
    // SetFormResourceLoader without deadlocking on the non-recursive mutex.
    std::lock_guard lock(LoaderMutex());
    l = Loader();
  }
  if (!l) return std::nullopt;
  return l(className);
}

void ReaderAddFixup(TReader& reader, const std::string& name,
                    std::function<void(TComponent*)> assign) {
  // The path is copied now, because FCurrentProperty will have moved on when the reference is
  // resolved.
  reader.FFixups.push_back(TReader::Fixup{reader.FCurrentProperty, name, std::move(assign)});
}

const std::any* ReaderFindMethod(TReader& reader, const std::string& name) {
  return reader.FRoot ? reader.FRoot->FindMethod(name) : nullptr;
}

const std::string& ReaderCurrentProperty(TReader& reader) { return reader.FCurrentProperty; }

void ReadComponentRes(TComponent* root, const TFormObject& tree) {
  TReader reader(root);
  reader.Read(tree);
}

void TReader::Read(const TFormObject& tree) {
  FLoaded.clear();
  FFixups.clear();
  std::string rootPath = tree.name.empty() ? FRoot->ClassName() : tree.name;
  FRoot->SetComponentState(csLoading, true);
  try {
    if (!tree.name.empty() && FRoot->Name() != tree.name) FRoot->SetName(tree.name);
    ReadObject(tree, FRoot, rootPath);
    // Waiting for the whole tree lets a property name a component stored after it. The root is
    // compared by name separately, for references to the form itself.
    for (const Fixup& f : FFixups) {
      TComponent* target = FRoot->FindComponent(f.name);
      if (!target && EqualsIgnoreCase(FRoot->Name(), f.name)) target = FRoot;
      if (!target)
        throw EReadError(FormatS("Error reading %s: component '%s' not found", f.where, f.name));
      try {
        f.assign(target);
      } catch (const EReadError& e) {
        throw EReadError(FormatS("Error reading %s: %s", f.where, e.what()));
      }
    }
  } catch (...) {
    // What was created stays owned by the root; nobody is left half loaded.
    for (TComponent* c : FLoaded) {
      c->SetComponentState(csReading, false);
      c->SetComponentState(csLoading, false);
    }
    FRoot->SetComponentState(csReading, false);
    FRoot->SetComponentState(csLoading, false);
    throw;
  }
  // Loaded for every component read, in creation order; the root last.
  std::vector<TComponent*> loaded = FLoaded;
  // Only the catch branch above clears csLoading; on this path the flag is still set when each
  // Loaded begins.
  for (TComponent* c : loaded)
    if (c != FRoot) c->Loaded();
  FRoot->Loaded();
}

void TReader::ReadObject(const TFormObject& obj, TComponent* instance, const std::string& path) {
  // Recorded on entry, so a parent precedes its children in the Loaded order.
  if (instance != FRoot) FLoaded.push_back(instance);
  instance->SetComponentState(csLoading, true);
  instance->SetComponentState(csReading, true);
  ReadProperties(obj, instance, path);
  for (const TFormObject& child : obj.children) {
    std::string childPath = path + "." + child.name;
    // The lookup is in the root, not in the enclosing object, so an existing component is found
    // wherever it is parented. An unnamed child is created anew each time.
    TComponent* c = child.name.empty() ? nullptr : FRoot->FindComponent(child.name);
    if (c) {
      const TClassInfo* wanted = FindClass(child.className);
      // An existing component may be of a class derived from the stored one, but not the reverse.
      if (!EqualsIgnoreCase(c->ClassName(), child.className) &&
          !(wanted && c->ClassInfo().InheritsFrom(*wanted)))
        throw EReadError(FormatS("Error reading %s: %s is a %s, not a %s",
                                 Describe(childPath, child.line), child.name, c->ClassName(),
                                 child.className));
    } else {
      TComponentFactory factory = FindClassFactory(child.className);
      if (!factory)
        throw EClassNotFound(FormatS("Error reading %s: Class %s not found",
                                     Describe(childPath, child.line), child.className));
      c = factory(FRoot);
      c->SetComponentState(csLoading, true);
      try {
        if (!child.name.empty()) c->SetName(child.name);
      } catch (const Exception& e) {
        // The component is not in FLoaded yet, so deleting it leaves no dangling pointer for the
        // cleanup in Read.
        delete c;
        throw EReadError(FormatS("Error reading %s: %s", Describe(childPath, child.line), e.what()));
      }
    }
    c->SetComponentState(csLoading, true);
    // A child bearing its enclosing object's name resolves to that same object, which must not
    // become its own parent.
    if (instance != c) c->SetParentComponent(instance);
    ReadObject(child, c, childPath);
  }
  instance->SetComponentState(csReading, false);
}

void TReader::ReadProperties(const TFormObject& obj, TComponent* instance, const std::string& path) {
  const TClassInfo& info = instance->ClassInfo();
  for (const TFormProperty& p : obj.properties) {
    // Set before Apply, since ReaderAddFixup copies it while the property is being applied.
    FCurrentProperty = path + "." + p.name;
    const TPropInfo* prop = info.FindProperty(p.name);
    if (!prop) {
      throw EReadError(FormatS("Error reading %s: Property %s does not exist",
                               Describe(FCurrentProperty, p.line), p.name));
    }
    try {
      prop->Apply(*instance, p.value, *this);
    } catch (const std::exception& e) {
      throw EReadError(FormatS("Error reading %s: %s", Describe(FCurrentProperty, p.line), e.what()));
    }
  }
}

}  // namespace quba
