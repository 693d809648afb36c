// Published properties and the class registry: what the form reader needs to create a
// component by its class name and to set its stored properties by name.
//
// A class takes part with two macros: QUBA_CLASS(TButton, TWinControl) inside the class
// body declares ClassName/ClassInfo and a static RegisterProperties; the .cpp then defines
//
//   void TButton::RegisterProperties(TClassBuilder<TButton>& b) {
//     b.Boolean("Default", &TButton::SetDefault);          // in stored order
//     b.Event("OnClick", &TButton::OnClick);                // a TNotifyEvent field
//   }
//
// Properties are looked up in the class, then in its ancestors, by case-insensitive name.
// A class that the reader must create by name is registered once, before reading, with
// RegisterClass<TDCAVIPlay>() (the framework registers its own standard classes itself).
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "framework/classes.h"
#include "framework/formtree.h"
#include "framework/sysutils.h"

namespace quba {

class TComponent;
class TReader;

enum class TPropKind { Boolean, Integer, String, Enum, Set, Event, Component, Ident, Color, Custom };

struct TPropInfo {
  std::string Name;
  TPropKind Kind = TPropKind::Custom;
  // Sets the stored value on an instance of the class (or a descendant). Raises EReadError
  // ("Invalid property value") for a value of the wrong kind or out of range.
  std::function<void(TPersistent& instance, const TFormValue& value, TReader& reader)> Apply;
};

class TClassInfo {
 public:
  TClassInfo(std::string name, const TClassInfo* parent) : name_(std::move(name)), parent_(parent) {}
  const std::string& Name() const { return name_; }
  const TClassInfo* Parent() const { return parent_; }
  // Own properties in registration order (the stored order).
  const std::vector<TPropInfo>& Properties() const { return props_; }
  // This class's property of that name, else the nearest ancestor's; nullptr when none.
  const TPropInfo* FindProperty(const std::string& name) const;
  bool InheritsFrom(const TClassInfo& other) const;
  void Add(TPropInfo p) { props_.push_back(std::move(p)); }

 private:
  std::string name_;
  const TClassInfo* parent_;
  std::vector<TPropInfo> props_;
};

// A table of an enumeration's identifiers, shared by properties of that type.
template <typename E>
using TEnumNames = std::vector<std::pair<const char*, E>>;

// Converts identifiers of colours (clBlack, clWindowText, ...) and integers to TColor.
// Defined in graphics.cpp; declared here so Color properties can be registered anywhere.
using TColor = std::int32_t;
bool IdentToColor(const std::string& ident, TColor& color);

[[noreturn]] void RaiseInvalidPropertyValue();

// The reader's side of a component reference: defers resolving `name` until the whole form
// is read, then calls `assign` with the component of that name (an error when none).
void ReaderAddFixup(TReader& reader, const std::string& name,
                    std::function<void(TComponent* component)> assign);
// The root's handler of that name (the form registers them with PublishMethod); nullptr
// when none.
const std::any* ReaderFindMethod(TReader& reader, const std::string& name);
const std::string& ReaderCurrentProperty(TReader& reader);

template <typename C>
class TClassBuilder {
 public:
  explicit TClassBuilder(TClassInfo& info) : info_(info) {}

  template <typename B>
  TClassBuilder& Boolean(const char* name, void (B::*setter)(bool)) {
    return Add(name, TPropKind::Boolean, [setter](C& c, const TFormValue& v, TReader&) {
      if (v.kind != TFormValue::Kind::Boolean) RaiseInvalidPropertyValue();
      (c.*setter)(v.boolean);
    });
  }
  template <typename B, typename I>
  TClassBuilder& Integer(const char* name, void (B::*setter)(I)) {
    static_assert(std::is_integral_v<I>);
    return Add(name, TPropKind::Integer, [setter](C& c, const TFormValue& v, TReader&) {
      if (v.kind != TFormValue::Kind::Integer) RaiseInvalidPropertyValue();
      if (v.integer < std::int64_t(std::numeric_limits<I>::min()) ||
          (v.integer > 0 && std::uint64_t(v.integer) > std::uint64_t(std::numeric_limits<I>::max())))
        RaiseInvalidPropertyValue();
      (c.*setter)(I(v.integer));
    });
  }
  template <typename B>
  TClassBuilder& String(const char* name, void (B::*setter)(const std::string&)) {
    return Add(name, TPropKind::String, [setter](C& c, const TFormValue& v, TReader&) {
      if (v.kind != TFormValue::Kind::String) RaiseInvalidPropertyValue();
      (c.*setter)(v.text);
    });
  }
  // A plain identifier (for example a cursor or charset name).
  template <typename B>
  TClassBuilder& Ident(const char* name, void (B::*setter)(const std::string&)) {
    return Add(name, TPropKind::Ident, [setter](C& c, const TFormValue& v, TReader&) {
      if (v.kind != TFormValue::Kind::Ident) RaiseInvalidPropertyValue();
      (c.*setter)(v.text);
    });
  }
  template <typename B, typename E>
  TClassBuilder& Enum(const char* name, void (B::*setter)(E), const TEnumNames<E>& names) {
    return Add(name, TPropKind::Enum, [setter, &names](C& c, const TFormValue& v, TReader&) {
      if (v.kind != TFormValue::Kind::Ident) RaiseInvalidPropertyValue();
      for (const auto& [n, e] : names)
        if (EqualsIgnoreCase(n, v.text)) { (c.*setter)(e); return; }
      RaiseInvalidPropertyValue();
    });
  }
  template <typename B, typename E>
  TClassBuilder& Set(const char* name, void (B::*setter)(TSet<E>), const TEnumNames<E>& names) {
    return Add(name, TPropKind::Set, [setter, &names](C& c, const TFormValue& v, TReader&) {
      if (v.kind != TFormValue::Kind::Set) RaiseInvalidPropertyValue();
      TSet<E> s;
      for (const std::string& m : v.members) {
        bool found = false;
        for (const auto& [n, e] : names)
          if (EqualsIgnoreCase(n, m)) { s.Include(e); found = true; break; }
        if (!found) RaiseInvalidPropertyValue();
      }
      (c.*setter)(s);
    });
  }
  template <typename B>
  TClassBuilder& Color(const char* name, void (B::*setter)(TColor)) {
    return Add(name, TPropKind::Color, [setter](C& c, const TFormValue& v, TReader&) {
      TColor color = 0;
      if (v.kind == TFormValue::Kind::Integer) color = TColor(v.integer);
      else if (v.kind != TFormValue::Kind::Ident || !IdentToColor(v.text, color))
        RaiseInvalidPropertyValue();
      (c.*setter)(color);
    });
  }
  // An event field bound by handler name; the handler's signature must match exactly.
  template <typename B, typename Sig>
  TClassBuilder& Event(const char* name, std::function<Sig> B::*field) {
    return Add(name, TPropKind::Event, [field](C& c, const TFormValue& v, TReader& r) {
      if (v.kind != TFormValue::Kind::Ident) RaiseInvalidPropertyValue();
      const std::any* m = ReaderFindMethod(r, v.text);
      if (!m) throw EReadError(FormatS("Method '%s' not found", v.text));
      const auto* fn = std::any_cast<std::function<Sig>>(m);
      if (!fn) throw EReadError(FormatS("Method '%s' has the wrong signature for %s", v.text,
                                        ReaderCurrentProperty(r)));
      c.*field = *fn;
    });
  }
  // A reference to another component of the form, set after the whole form is read.
  template <typename B, typename T>
  TClassBuilder& Component(const char* name, void (B::*setter)(T*)) {
    return Add(name, TPropKind::Component, [setter](C& c, const TFormValue& v, TReader& r) {
      if (v.kind != TFormValue::Kind::Ident) RaiseInvalidPropertyValue();
      B* self = &c;
      ReaderAddFixup(r, v.text, [self, setter](TComponent* target) {
        T* typed = dynamic_cast<T*>(target);
        if (!typed) RaiseInvalidPropertyValue();
        (self->*setter)(typed);
      });
    });
  }
  // Anything else: the function gets the raw value.
  TClassBuilder& Custom(const char* name,
                        std::function<void(C& c, const TFormValue& v, TReader& r)> apply) {
    return Add(name, TPropKind::Custom, std::move(apply));
  }
  // Values the form designer stores for itself (PixelsPerInch, TextHeight, ...): accepted
  // and not used at run time.
  TClassBuilder& DesignOnly(const char* name) {
    return Add(name, TPropKind::Custom, [](C&, const TFormValue&, TReader&) {});
  }

 private:
  TClassBuilder& Add(const char* name, TPropKind kind,
                     std::function<void(C&, const TFormValue&, TReader&)> apply) {
    TPropInfo p;
    p.Name = name;
    p.Kind = kind;
    p.Apply = [apply = std::move(apply)](TPersistent& inst, const TFormValue& v, TReader& r) {
      apply(static_cast<C&>(inst), v, r);
    };
    info_.Add(std::move(p));
    return *this;
  }
  TClassInfo& info_;
};

// Builds a class's info once: name, parent and the properties its RegisterProperties adds.
template <typename C>
const TClassInfo& BuildClassInfo(const char* name, const TClassInfo* parent) {
  static TClassInfo info = [&] {
    TClassInfo i(name, parent);
    TClassBuilder<C> b(i);
    C::RegisterProperties(b);
    return i;
  }();
  return info;
}

// Declares the class's identity for the class registry and the reader. Put it first in the
// class body; it leaves the class's members public afterwards.
#define QUBA_CLASS(Cls, Base)                                                         \
 public:                                                                              \
  static const ::quba::TClassInfo& StaticClassInfo() {                                \
    return ::quba::BuildClassInfo<Cls>(#Cls, &Base::StaticClassInfo());              \
  }                                                                                   \
  const ::quba::TClassInfo& ClassInfo() const override { return StaticClassInfo(); }  \
  std::string ClassName() const override { return #Cls; }                             \
  static void RegisterProperties(::quba::TClassBuilder<Cls>& b);

// ---- Class registry ---------------------------------------------------------------------
using TComponentFactory = std::function<TComponent*(TComponent* owner)>;

// Makes a class creatable by name. Registering a name again replaces the factory.
void RegisterClassFactory(const TClassInfo& info, TComponentFactory factory);
template <typename C>
void RegisterClass() {
  RegisterClassFactory(C::StaticClassInfo(), [](TComponent* owner) -> TComponent* {
    return new C(owner);
  });
}
// The registered class of that name (case-insensitive) and its factory; nullptr when none.
const TClassInfo* FindClass(const std::string& className);
TComponentFactory FindClassFactory(const std::string& className);

}  // namespace quba
