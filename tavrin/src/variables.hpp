#pragma once

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "interner.hpp"

namespace tavrin {

// A handle on a shared table of named float values. Copies are handles on the same table,
// which lives as long as any handle does. A table is used by one thread at a time: neither it
// nor its holder count is thread-safe.
class Variables {
 public:
  Variables();  // a new, empty table with its own hash seed
  Variables(const Variables& other) noexcept;
  Variables& operator=(const Variables& other) noexcept;
  ~Variables();

  void set(std::string_view name, double value);
  std::optional<double> get(std::string_view name) const;
  bool contains(std::string_view name) const;
  std::vector<Name> names() const;
  std::optional<double> remove(std::string_view name);
  void clear();
  bool is_empty() const;
  std::vector<std::pair<Name, double>> iter() const;

  // Whether both handles view one table.
  bool shares_table_with(const Variables& other) const noexcept { return table_ == other.table_; }

 private:
  struct Table;
  Table* table_;
};

}  // namespace tavrin
