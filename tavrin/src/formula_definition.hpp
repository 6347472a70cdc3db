#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <variant>

#include "duration.hpp"
#include "interner.hpp"

namespace tavrin {

// The deepest nesting that the parser follows (negations, temporal prefixes, parentheses,
// the right sides of implications), which bounds its recursion. Chains of binary operators
// and composition build deeper trees; every walk over a tree is iterative, so the depth of a
// tree never costs stack.
inline constexpr std::size_t MAX_FORMULA_DEPTH = 1000;

struct FormulaDefinition;
using FormulaPtr = std::unique_ptr<FormulaDefinition>;

// A formula as the user states it: an immutable tree, built once and copied by consumers.
struct FormulaDefinition {
  struct GreaterThan {
    Name signal;
    double threshold;
  };
  struct LessThan {
    Name signal;
    double threshold;
  };
  struct GreaterThanVar {
    Name signal;
    Name variable;
  };
  struct LessThanVar {
    Name signal;
    Name variable;
  };
  struct True {};
  struct False {};
  struct And {
    FormulaPtr left, right;
  };
  struct Or {
    FormulaPtr left, right;
  };
  struct Not {
    FormulaPtr child;
  };
  struct Implies {
    FormulaPtr left, right;
  };
  struct Eventually {
    FormulaPtr child;
    Duration start, end;
  };
  struct Globally {
    FormulaPtr child;
    Duration start, end;
  };
  struct Until {
    FormulaPtr left, right;
    Duration start, end;
  };

  // The alternative's index is the variant number.
  using Node = std::variant<GreaterThan, LessThan, GreaterThanVar, LessThanVar, True, False, And,
                            Or, Not, Implies, Eventually, Globally, Until>;

  Node node;

  explicit FormulaDefinition(Node n) : node(std::move(n)) {}
  FormulaDefinition(const FormulaDefinition&) = delete;
  FormulaDefinition& operator=(const FormulaDefinition&) = delete;
  ~FormulaDefinition();

  template <class Alternative>
  static FormulaPtr make(Alternative alternative) {
    return std::make_unique<FormulaDefinition>(Node(std::move(alternative)));
  }

  FormulaPtr clone() const;
  // (x > 0) U[1, 2] (y < 3)
  void write_text(std::string& out) const;
  std::string to_string() const;
  NameSet get_signal_identifiers() const;
  // Inserts the signals the formula reads into `signals`.
  void collect_signals(NameSet& signals) const;
};

}  // namespace tavrin
