// TComponent: the owner rule, names, component state and the removal notices.
//
// A component created with an owner is inserted into the owner's list and freed with it
// (owned components are freed in reverse order of insertion). When a component leaves its
// owner (freed or removed), every component of that owner gets Notification(it, opRemove),
// so references between siblings (a volume control's bound track bar) are cleared before
// the object goes. A form keeps typed fields for its components (PublishField); a field is
// set when the reader creates the component of that name, and cleared when it is freed.
#pragma once

#include <any>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "framework/classes.h"
#include "framework/typinfo.h"

namespace quba {

enum TOperation { opInsert, opRemove };

enum TComponentStateItem {
  csLoading, csReading, csWriting, csDestroying, csDesigning, csAncestor, csUpdating,
  csFixups, csFreeNotification, csInline, csDesignInstance
};
using TComponentState = TSet<TComponentStateItem>;

class TComponent : public TPersistent {
 public:
  static const TClassInfo& StaticClassInfo();
  virtual const TClassInfo& ClassInfo() const { return StaticClassInfo(); }
  std::string ClassName() const override { return "TComponent"; }
  static void RegisterProperties(TClassBuilder<TComponent>& b);

  explicit TComponent(TComponent* AOwner);
  // Sets csDestroying, frees the owned components, leaves the owner.
  ~TComponent() override;

  TComponent* Owner() const { return FOwner; }
  const std::string& Name() const { return FName; }
  // EComponentError "'%s' is not a valid component name" / "A component named %s already
  // exists" (names compare without letter case among the owner's components).
  virtual void SetName(const std::string& NewName);
  int Tag() const { return FTag; }
  void SetTag(int v) { FTag = v; }

  TComponentState ComponentState() const { return FComponentState; }
  void SetComponentState(TComponentStateItem item, bool on);  // used by the reader

  int ComponentCount() const { return int(FComponents.size()); }
  TComponent* Components(int index) const { return FComponents.at(std::size_t(index)); }
  int ComponentIndex() const;
  // A component of this owner by name (letter case ignored); nullptr when none.
  TComponent* FindComponent(const std::string& AName) const;

  void InsertComponent(TComponent* AComponent);
  void RemoveComponent(TComponent* AComponent);
  void DestroyComponents();
  // Asks AComponent to send this component opRemove when it is freed even though the two
  // have different owners (the platform's FreeNotification).
  void FreeNotification(TComponent* AComponent);
  void RemoveFreeNotification(TComponent* AComponent);

  // After a stored form has been read, for every component read (the root last).
  virtual void Loaded();
  // The reader's visual parent for a child object: TControl sets its Parent.
  virtual void SetParentComponent(TComponent* Value) {}
  virtual bool HasParent() const { return false; }

  // ---- What a form (root) publishes for its stored form --------------------------------
  // A handler method by name, for events bound by the reader ("OnStop = mp2Stop").
  template <typename C, typename... A>
  void PublishMethod(const std::string& name, void (C::*method)(A...)) {
    C* self = static_cast<C*>(this);
    FMethods[name] = std::function<void(A...)>(
        [self, method](A... args) { (self->*method)(std::forward<A>(args)...); });
  }
  const std::any* FindMethod(const std::string& name) const;
  // A typed field for the component of that name: set when the component is read or
  // inserted into this owner under that name, cleared when it is freed.
  template <typename T>
  void PublishField(const std::string& name, T*& field) {
    T** slot = &field;
    FFields[name] = TFieldSlot{
        [slot](TComponent* c) -> bool {
          if (!c) { *slot = nullptr; return true; }
          T* typed = dynamic_cast<T*>(c);
          if (!typed) return false;
          *slot = typed;
          return true;
        },
        [slot]() -> TComponent* { return *slot; }};
  }
  // Sets (or with nullptr clears) the field of that name; false when there is no such
  // field or the component has the wrong class.
  bool SetPublishedField(const std::string& name, TComponent* value);
  bool HasPublishedField(const std::string& name) const;

  // Marks this component and its owned ones csDestroying (the platform's Destroying). A
  // destructor whose work must see the state (a player that must not restart while it
  // goes) calls it first; Free and the owner's freeing call it before deleting.
  void Destroying();
  // Destroying, plus what a descendant adds (a form's OnDestroy); Free runs it.
  virtual void BeforeDestruction();
  // BeforeDestruction, then delete (the platform's Free). Plain delete works as well but
  // runs no BeforeDestruction of descendants (a form's OnDestroy).
  void Free() {
    BeforeDestruction();
    delete this;
  }

 protected:
  virtual void Notification(TComponent* AComponent, TOperation Operation);
  TComponentState FComponentState;

 private:
  friend class TReader;
  void NotifyAll(TComponent* AComponent, TOperation Operation);

  TComponent* FOwner = nullptr;
  std::string FName;
  int FTag = 0;
  std::vector<TComponent*> FComponents;
  std::vector<TComponent*> FFreeNotifies;
  std::map<std::string, std::any> FMethods;
  struct TFieldSlot {
    std::function<bool(TComponent*)> set;
    std::function<TComponent*()> get;
  };
  void SetReference(bool on);
  std::map<std::string, TFieldSlot> FFields;
};

// Frees a component and sets the pointer to nullptr (the platform's FreeAndNil).
template <typename T>
void FreeAndNil(T*& obj) {
  T* p = obj;
  obj = nullptr;
  delete p;
}

}  // namespace quba
