#pragma once

#include <cstddef>
#include <functional>
#include <string_view>
#include <unordered_set>

namespace tavrin {

// A reference to a text stored once per thread for the life of the process. Copying a name
// copies the reference; comparing two names compares their characters, so names interned
// on different threads still agree.
class Name {
 public:
  Name() = default;  // the empty name

  std::string_view view() const noexcept { return {data_, size_}; }

  friend bool operator==(Name a, Name b) noexcept {
    return (a.data_ == b.data_ && a.size_ == b.size_) || a.view() == b.view();
  }
  friend bool operator==(Name a, std::string_view b) noexcept { return a.view() == b; }

 private:
  friend Name intern(std::string_view text);
  Name(const char* data, std::size_t size) noexcept : data_(data), size_(size) {}

  const char* data_ = "";
  std::size_t size_ = 0;
};

// Whether two names are the same stored copy, which makes them equal without reading their
// characters; equal names need not be (names interned by different threads).
inline bool same_copy(Name a, Name b) noexcept {
  return a.view().data() == b.view().data() && a.view().size() == b.view().size();
}

// Returns this thread's stored copy of text, storing it on first use.
Name intern(std::string_view text);

// The name of every operator output, interned once per thread.
Name output_name();

// Hashes by content; transparent, so maps keyed by names can be searched with a plain text.
struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept {
    return std::hash<std::string_view>{}(text);
  }
  std::size_t operator()(Name name) const noexcept { return (*this)(name.view()); }
};

struct NameEqual {
  using is_transparent = void;
  bool operator()(Name a, Name b) const noexcept { return a == b; }
  bool operator()(Name a, std::string_view b) const noexcept { return a == b; }
  bool operator()(std::string_view a, Name b) const noexcept { return b == a; }
};

using NameSet = std::unordered_set<Name, NameHash, NameEqual>;

}  // namespace tavrin
