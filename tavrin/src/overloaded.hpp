#pragma once

namespace tavrin {

// A visitor of a std::variant made of one lambda per alternative.
template <class... Cases>
struct Overloaded : Cases... {
  using Cases::operator()...;
};

}  // namespace tavrin
