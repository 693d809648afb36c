// A stored form as plain data: the tree the form-text parser produces and the form reader
// (framework/streaming.h) turns into live components.
//
// The text it comes from (resources/*.form) reads like this:
//
//   object Scrn: TScrn              <- root: the form; Name "Scrn", class "TScrn"
//     Left = 314                    <- Int (decimal, optional '-', or hex '$0402')
//     BorderStyle = bsNone          <- Ident (any identifier that is not True/False)
//     KeyPreview = True             <- Bool (True / False, any letter case)
//     Caption = 'Vornel Quba Setup' <- String ('...' with '' for a quote, #nn character
//                                      codes, pieces joined by +)
//     BorderIcons = [biSystemMenu]  <- Set (identifiers in [...], comma separated; [] empty)
//     Font.Height = -13             <- dotted names are one property name "Font.Height"
//     OnCreate = FormCreate         <- Ident: an event's handler name
//     Items.Strings = ('a' 'b')     <- List of values in (...)
//     object mp2: TDCAVIPlay        <- child: owned by the root, visual parent = enclosing
//       Left = 48                      object when that is a windowed control
//       TrackBar = tb1              <- Ident naming a component: resolved after reading
//     end
//   end
//
// Values keep their kind as written; the reader converts (an Int where an Ident is wanted
// is an error, as on the platform). Property order is the stored order: the reader sets
// properties exactly in that order.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace quba {

struct TFormValue {
  enum class Kind { Boolean, Integer, String, Ident, Set, List };
  Kind kind = Kind::Integer;
  bool boolean = false;                 // Boolean
  std::int64_t integer = 0;             // Integer
  std::string text;                     // String (the decoded text) or Ident (the name)
  std::vector<std::string> members;     // Set: member identifiers in written order
  std::vector<TFormValue> items;        // List

  static TFormValue MakeBoolean(bool b) { TFormValue v; v.kind = Kind::Boolean; v.boolean = b; return v; }
  static TFormValue MakeInteger(std::int64_t i) { TFormValue v; v.kind = Kind::Integer; v.integer = i; return v; }
  static TFormValue MakeString(std::string s) { TFormValue v; v.kind = Kind::String; v.text = std::move(s); return v; }
  static TFormValue MakeIdent(std::string s) { TFormValue v; v.kind = Kind::Ident; v.text = std::move(s); return v; }
  static TFormValue MakeSet(std::vector<std::string> m) { TFormValue v; v.kind = Kind::Set; v.members = std::move(m); return v; }
  static TFormValue MakeList(std::vector<TFormValue> l) { TFormValue v; v.kind = Kind::List; v.items = std::move(l); return v; }
};

struct TFormProperty {
  std::string name;   // "Left", "Font.Height"
  TFormValue value;
  int line = 0;       // source line, for error texts (0 when unknown)
};

struct TFormObject {
  std::string name;        // component name ("mp2"); may be empty for the root
  std::string className;   // "TDCAVIPlay"
  std::vector<TFormProperty> properties;  // in stored order
  std::vector<TFormObject> children;      // in stored order (creation order)
  int line = 0;
};

}  // namespace quba
