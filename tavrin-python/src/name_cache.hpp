#pragma once

#include <string_view>

#include "interner.hpp"

namespace tavrin_python {

// The signal names a monitor has been given, so that each distinct text reaches the
// per-thread interning table once. Grows with the number of distinct names only.
class NameCache {
 public:
  tavrin::Name resolve(std::string_view text) {
    if (const auto found = names_.find(text); found != names_.end()) return *found;
    const tavrin::Name name = tavrin::intern(text);
    names_.insert(name);
    return name;
  }

 private:
  tavrin::NameSet names_;
};

}  // namespace tavrin_python
