#pragma once

#include <optional>
#include <string_view>

#include "boundary.hpp"
#include "interner.hpp"

namespace tavrin_python {

// The signal names a monitor has been given, so that each distinct text reaches the
// per-thread interning table once. Grows with the number of distinct names only.
class NameCache {
 public:
  // The name of a str object; empty with TypeError set for any other object.
  std::optional<tavrin::Name> lookup(PyObject* text) {
    if (text == last_text_.get()) return last_name_;
    const auto view = to_text(text);
    if (!view) return std::nullopt;
    const tavrin::Name name = resolve(*view);
    // Callers pass the same str object sample after sample, so the object named last is
    // known by identity, without reading or hashing its text; holding it keeps the identity
    // unshared.
    last_text_ = Ref::borrow(text);
    last_name_ = name;
    return name;
  }

 private:
  tavrin::Name resolve(std::string_view text) {
    if (const auto found = names_.find(text); found != names_.end()) return *found;
    const tavrin::Name name = tavrin::intern(text);
    names_.insert(name);
    return name;
  }

  tavrin::NameSet names_;
  Ref last_text_;
  tavrin::Name last_name_;
};

}  // namespace tavrin_python
