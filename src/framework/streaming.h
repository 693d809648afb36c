// The form reader: turns a parsed stored form (formtree.h) into live components.
//
// ReadComponentRes(root, tree), the platform's order:
//  1. csLoading is set on the root and on every component as it is created or found;
//  2. objects are handled depth-first in stored order: a child whose name is already a
//     component of the root is filled in place, otherwise its class is created by name
//     (RegisterClass) with the root as owner and named; its visual parent is the
//     enclosing object (SetParentComponent) before any property is set; the root's field
//     of that name is set (PublishField);
//  3. each object's properties are set in stored order with csReading set on it;
//     events are bound to the root's methods by name (PublishMethod);
//  4. component references ("TrackBar = tb1") are resolved after the whole tree is read;
//  5. csReading/csLoading are cleared and Loaded() runs for every component read, in
//     creation order, the root last.
// Errors raise EReadError ("Error reading Scrn.mp2.Left: Invalid property value", class
// not found, property does not exist, method not found, component not found); the
// components created so far stay owned by the root.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framework/component.h"
#include "framework/formtree.h"

namespace quba {

class EClassNotFound : public EReadError { public: using EReadError::EReadError; };

void ReadComponentRes(TComponent* root, const TFormObject& tree);

// Where forms find their stored data: given the form's class name ("TScrn"), the parsed
// tree, or nullopt when the class has no stored form. The program installs one that reads
// the executable's resources; TForm's AfterConstruction asks it.
using TFormResourceLoader = std::function<std::optional<TFormObject>(const std::string& className)>;
void SetFormResourceLoader(TFormResourceLoader loader);
std::optional<TFormObject> FindFormResource(const std::string& className);

class TReader {
 public:
  explicit TReader(TComponent* root) : FRoot(root) {}
  TComponent* Root() const { return FRoot; }
  void Read(const TFormObject& tree);

 private:
  friend void ReaderAddFixup(TReader&, const std::string&, std::function<void(TComponent*)>);
  friend const std::any* ReaderFindMethod(TReader&, const std::string&);
  friend const std::string& ReaderCurrentProperty(TReader&);
  struct Fixup {
    std::string where;  // "Scrn.Vol1.TrackBar"
    std::string name;
    std::function<void(TComponent*)> assign;
  };
  void ReadObject(const TFormObject& obj, TComponent* instance, const std::string& path);
  void ReadProperties(const TFormObject& obj, TComponent* instance, const std::string& path);
  TComponent* FRoot;
  std::vector<TComponent*> FLoaded;
  std::vector<Fixup> FFixups;
  std::string FCurrentProperty;
};

}  // namespace quba
