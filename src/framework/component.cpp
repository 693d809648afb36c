/*
 * Keeps owner lists, names, published fields and removal notices in step as components come and
 * go. The links are raw pointers in both directions, so the destructor has to undo each one: first
 * the free-notification partners, then the owned components, then the owner. InsertComponent and
 * RemoveComponent are where FOwner changes, and both end or begin with Notification, which passes
 * down the tree of owned components. SetReference ties a component's name to its owner's field, so
 * it must run while FOwner and FName still describe the link being made or cut.
 */
#include "framework/component.h"

#include <algorithm>
#include <cctype>

namespace quba {

const TClassInfo& TComponent::StaticClassInfo() {
  return BuildClassInfo<TComponent>("TComponent", nullptr);
}

void TComponent::RegisterProperties(TClassBuilder<TComponent>& b) {
  // Going through SetName gives a stored name the same checks as one set in code, and fills the
  // owner's published field.
  b.Custom("Name", [](TComponent& c, const TFormValue& v, TReader&) {
    if (v.kind != TFormValue::Kind::String && v.kind != TFormValue::Kind::Ident)
      RaiseInvalidPropertyValue();
    c.SetName(v.text);
  });
  b.Integer("Tag", &TComponent::SetTag);
}

TComponent::TComponent(TComponent* AOwner) {
  // This runs before any derived constructor, so handlers of opInsert see a plain TComponent that
  // has no name yet.
  if (AOwner) AOwner->InsertComponent(this);
}

// Derived destructors have already run here, so those notified should use the pointer only to drop
// their references.
TComponent::~TComponent() {
  FComponentState.Include(csDestroying);
  // Those that asked to hear of our end.
  while (!FFreeNotifies.empty()) {
    TComponent* other = FFreeNotifies.back();
    // Both halves of the link are removed before the call, so the handler finds nothing left to
    // undo and the loop is sure to end. The last entry is read afresh each round because a handler
    // may change the list.
    FFreeNotifies.pop_back();
    auto& theirs = other->FFreeNotifies;
    theirs.erase(std::remove(theirs.begin(), theirs.end(), this), theirs.end());
    other->Notification(this, opRemove);
  }
  DestroyComponents();
  if (FOwner) FOwner->RemoveComponent(this);
}

void TComponent::Destroying() {
  // Stops a second walk over a subtree already marked, as when Free on an owner is followed by
  // BeforeDestruction on its children.
  if (FComponentState.Contains(csDestroying)) return;
  FComponentState.Include(csDestroying);
  for (TComponent* c : FComponents) c->Destroying();
}

void TComponent::BeforeDestruction() {
  Destroying();
}

static bool IsValidIdent(const std::string& s) {
  if (s.empty()) return false;
  // The character tests are undefined for negative values, so each char is made unsigned first.
  // "Button1" passes and "1Button" fails.
  auto first = static_cast<unsigned char>(s[0]);
  if (!(std::isalpha(first) || first == '_')) return false;
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    if (!(std::isalnum(c) || c == '_')) return false;
  }
  return true;
}

void TComponent::SetName(const std::string& NewName) {
  if (NewName == FName) return;
  if (!NewName.empty() && !IsValidIdent(NewName))
    throw EComponentError(FormatS("'%s' is not a valid component name", NewName));
  if (FOwner && !NewName.empty()) {
    TComponent* other = FOwner->FindComponent(NewName);
    // Finding itself is allowed, so a name can change in letter case alone. Both checks come
    // before any change, so a throw leaves the old name in place.
    if (other && other != this)
      throw EComponentError(FormatS("A component named %s already exists", NewName));
  }
  // The field is looked up by FName: the old name's field must be cleared before the assignment
  // and the new one's set after it.
  SetReference(false);
  FName = NewName;
  SetReference(true);
}

void TComponent::SetReference(bool on) {
  if (!FOwner || FName.empty()) return;
  auto it = FOwner->FFields.find(FName);
  if (it == FOwner->FFields.end()) return;
  if (on) {
    it->second.set(this);
  } else if (it->second.get() == this) {
    it->second.set(nullptr);
  }
}

void TComponent::SetComponentState(TComponentStateItem item, bool on) {
  if (on) FComponentState.Include(item);
  else FComponentState.Exclude(item);
}

int TComponent::ComponentIndex() const {
  if (!FOwner) return -1;
  auto& v = FOwner->FComponents;
  auto it = std::find(v.begin(), v.end(), this);
  return it == v.end() ? -1 : int(it - v.begin());
}

TComponent* TComponent::FindComponent(const std::string& AName) const {
  // Unnamed components never match, so an owner can hold several of them.
  if (AName.empty()) return nullptr;
  for (TComponent* c : FComponents)
    if (EqualsIgnoreCase(c->FName, AName)) return c;
  return nullptr;
}

void TComponent::InsertComponent(TComponent* AComponent) {
  if (!AComponent || AComponent->FOwner == this) return;
  // Checked before leaving the former owner, so a name clash leaves the ownership as it was.
  if (!AComponent->FName.empty() && FindComponent(AComponent->FName))
    throw EComponentError(FormatS("A component named %s already exists", AComponent->FName));
  if (AComponent->FOwner) AComponent->FOwner->RemoveComponent(AComponent);
  FComponents.push_back(AComponent);
  AComponent->FOwner = this;
  AComponent->SetReference(true);
  Notification(AComponent, opInsert);
}

void TComponent::RemoveComponent(TComponent* AComponent) {
  if (!AComponent || AComponent->FOwner != this) return;
  // Sent while the component is still listed, so it hears of its own removal too. FOwner is
  // cleared last because SetReference needs it.
  Notification(AComponent, opRemove);
  AComponent->SetReference(false);
  FComponents.erase(std::remove(FComponents.begin(), FComponents.end(), AComponent),
                    FComponents.end());
  AComponent->FOwner = nullptr;
}

void TComponent::DestroyComponents() {
  while (!FComponents.empty()) {
    TComponent* last = FComponents.back();
    // Freeing it removes it from this list (with the notices to every component here).
    last->BeforeDestruction();
    delete last;
    // Compares the address only, and makes sure each round shortens the list.
    if (!FComponents.empty() && FComponents.back() == last) FComponents.pop_back();
  }
}

void TComponent::FreeNotification(TComponent* AComponent) {
  if (!AComponent || AComponent == this) return;
  if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent) == FFreeNotifies.end())
    FFreeNotifies.push_back(AComponent);
  // The link is kept on both sides, so whichever component goes first can notify the other and
  // remove itself from its list.
  auto& theirs = AComponent->FFreeNotifies;
  if (std::find(theirs.begin(), theirs.end(), this) == theirs.end()) theirs.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* AComponent) {
  FFreeNotifies.erase(std::remove(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent),
                      FFreeNotifies.end());
  if (AComponent) {
    auto& theirs = AComponent->FFreeNotifies;
    theirs.erase(std::remove(theirs.begin(), theirs.end(), this), theirs.end());
  }
}

// An override must call this version, or the components it owns will not hear the notice.
void TComponent::Notification(TComponent* AComponent, TOperation Operation) {
  if (Operation == opRemove && AComponent) RemoveFreeNotification(AComponent);
  // Every component of this owner hears of it (a copy: a handler may free components).
  std::vector<TComponent*> list = FComponents;
  // Membership is checked again before each call, because an earlier handler may have freed an
  // entry of the copy.
  for (TComponent* c : list)
    if (std::find(FComponents.begin(), FComponents.end(), c) != FComponents.end())
      c->Notification(AComponent, Operation);
}

// Ends the loading state that setters such as TTrackBar::SetOrientation test; an override that
// omits this call leaves it set.
void TComponent::Loaded() { FComponentState.Exclude(csLoading); }

// An exact match wins over one that differs in letter case. The result points into FMethods and
// holds a std::function of the published signature, which the caller must name exactly to unpack
// it.
const std::any* TComponent::FindMethod(const std::string& name) const {
  auto it = FMethods.find(name);
  if (it != FMethods.end()) return &it->second;
  for (const auto& [n, m] : FMethods)
    if (EqualsIgnoreCase(n, name)) return &m;
  return nullptr;
}

bool TComponent::SetPublishedField(const std::string& name, TComponent* value) {
  auto it = FFields.find(name);
  if (it == FFields.end()) {
    for (auto i = FFields.begin(); i != FFields.end(); ++i)
      if (EqualsIgnoreCase(i->first, name)) { it = i; break; }
    if (it == FFields.end()) return false;
  }
  // The slot refuses a component of the wrong class and keeps its old value; nullptr is accepted
  // for any field.
  return it->second.set(value);
}

bool TComponent::HasPublishedField(const std::string& name) const {
  for (const auto& [n, f] : FFields)
    if (EqualsIgnoreCase(n, name)) return true;
  return false;
}

}  // namespace quba
