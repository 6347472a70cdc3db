#include "formula_definition.hpp"

#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "comparison_text.hpp"
#include "overloaded.hpp"
#include "text_forms.hpp"

// Trees built by composition can be far deeper than any stack, so every walk below keeps its
// pending work in a container or in the tree itself instead of recursing.

namespace tavrin {

namespace {

template <class Slot>
struct ChildSlots {
  Slot* first = nullptr;
  Slot* second = nullptr;  // set only for the nodes with two children
};

// The owning pointers of a node's children, left before right; none for a leaf.
template <class Tree>
auto child_slots(Tree& tree) {
  using Slot = std::conditional_t<std::is_const_v<Tree>, const FormulaPtr, FormulaPtr>;
  return std::visit(
      [](auto& node) -> ChildSlots<Slot> {
        if constexpr (requires { node.left; }) {
          return {&node.left, &node.right};
        } else if constexpr (requires { node.child; }) {
          return {&node.child};
        } else {
          return {};
        }
      },
      tree.node);
}

// A node with the same variant, names, threshold and bounds as `source`, its children unset.
FormulaPtr copy_without_children(const FormulaDefinition& source) {
  return std::visit(
      [](const auto& node) {
        using Alternative = std::decay_t<decltype(node)>;
        if constexpr (requires { node.left; } && requires { node.start; }) {
          return FormulaDefinition::make(Alternative{nullptr, nullptr, node.start, node.end});
        } else if constexpr (requires { node.left; }) {
          return FormulaDefinition::make(Alternative{nullptr, nullptr});
        } else if constexpr (requires { node.start; }) {
          return FormulaDefinition::make(Alternative{nullptr, node.start, node.end});
        } else if constexpr (requires { node.child; }) {
          return FormulaDefinition::make(Alternative{nullptr});
        } else {
          return FormulaDefinition::make(node);
        }
      },
      source.node);
}

// Frees a subtree in constant space, so that destruction neither recurses nor allocates. The
// first of two children is freed at once if it is a leaf and otherwise rotated up, the top
// becoming its last child; a top without a first of two children is freed once its last
// child has taken its place.
void destroy(FormulaPtr top) noexcept {
  while (top) {
    const auto slots = child_slots(*top);
    if (slots.second != nullptr && *slots.first) {
      FormulaPtr first = std::move(*slots.first);
      const auto inner = child_slots(*first);
      FormulaPtr* inner_last = inner.second != nullptr ? inner.second : inner.first;
      if (inner_last == nullptr) continue;  // `first`, a leaf, is freed here
      *slots.first = std::move(*inner_last);
      *inner_last = std::move(top);
      top = std::move(first);
    } else {
      FormulaPtr* last = slots.second != nullptr ? slots.second : slots.first;
      FormulaPtr next = last != nullptr ? std::move(*last) : nullptr;
      top = std::move(next);
    }
  }
}

void write_bound(std::string& out, Duration bound) { write_plain_float(out, to_secs(bound)); }

// What remains to be written: a subtree, a fixed piece of a template, or the middle of an
// `Until` text with its interval.
using Pending =
    std::variant<const FormulaDefinition*, std::string_view, const FormulaDefinition::Until*>;

}  // namespace

FormulaDefinition::~FormulaDefinition() {
  const auto slots = child_slots(*this);
  if (slots.first != nullptr) destroy(std::move(*slots.first));
  if (slots.second != nullptr) destroy(std::move(*slots.second));
}

FormulaPtr FormulaDefinition::clone() const {
  FormulaPtr root = copy_without_children(*this);
  std::vector<std::pair<const FormulaDefinition*, FormulaDefinition*>> pending{{this, root.get()}};
  while (!pending.empty()) {
    const auto [source, target] = pending.back();
    pending.pop_back();
    const auto from = child_slots(*source);
    const auto to = child_slots(*target);
    for (const auto& [from_slot, to_slot] :
         {std::pair{from.first, to.first}, std::pair{from.second, to.second}}) {
      if (from_slot == nullptr) continue;
      *to_slot = copy_without_children(**from_slot);
      pending.emplace_back(from_slot->get(), to_slot->get());
    }
  }
  return root;
}

void FormulaDefinition::write_text(std::string& out) const {
  std::vector<Pending> pending{this};
  const auto push_tree = [&](const FormulaPtr& tree) { pending.emplace_back(tree.get()); };
  const auto push_text = [&](std::string_view text) { pending.emplace_back(text); };
  // Pieces are pushed in reverse, so that they come off the stack in reading order.
  const auto binary = [&](const auto& n, std::string_view sign) {
    out += '(';
    push_text(")");
    push_tree(n.right);
    push_text(sign);
    push_tree(n.left);
  };
  const auto interval = [&](const auto& n) {
    write_bound(out, n.start);
    out += ", ";
    write_bound(out, n.end);
  };
  const auto temporal = [&](const auto& n, char letter) {
    out += letter;
    out += '[';
    interval(n);
    out += "](";
    push_text(")");
    push_tree(n.child);
  };
  const auto write_tree = Overloaded{
      [&](const GreaterThan& n) { write_threshold_comparison(out, n.signal, '>', n.threshold); },
      [&](const LessThan& n) { write_threshold_comparison(out, n.signal, '<', n.threshold); },
      [&](const GreaterThanVar& n) { write_variable_comparison(out, n.signal, '>', n.variable); },
      [&](const LessThanVar& n) { write_variable_comparison(out, n.signal, '<', n.variable); },
      [&](const True&) { out += "True"; },
      [&](const False&) { out += "False"; },
      [&](const And& n) { binary(n, ") ∧ ("); },
      [&](const Or& n) { binary(n, ") v ("); },
      [&](const Not& n) {
        out += "¬(";
        push_text(")");
        push_tree(n.child);
      },
      [&](const Implies& n) { binary(n, ") → ("); },
      [&](const Eventually& n) { temporal(n, 'F'); },
      [&](const Globally& n) { temporal(n, 'G'); },
      [&](const Until& n) {
        out += '(';
        push_text(")");
        push_tree(n.right);
        pending.emplace_back(&n);
        push_tree(n.left);
      },
  };
  const auto write_next = Overloaded{
      [&](const FormulaDefinition* tree) { std::visit(write_tree, tree->node); },
      [&](std::string_view text) { out += text; },
      [&](const Until* n) {
        out += ") U[";
        interval(*n);
        out += "] (";
      },
  };
  while (!pending.empty()) {
    const Pending next = pending.back();
    pending.pop_back();
    std::visit(write_next, next);
  }
}

std::string FormulaDefinition::to_string() const {
  std::string out;
  write_text(out);
  return out;
}

NameSet FormulaDefinition::get_signal_identifiers() const {
  NameSet signals;
  collect_signals(signals);
  return signals;
}

void FormulaDefinition::collect_signals(NameSet& signals) const {
  std::vector<const FormulaDefinition*> pending{this};
  while (!pending.empty()) {
    const FormulaDefinition* tree = pending.back();
    pending.pop_back();
    std::visit(
        [&](const auto& n) {
          if constexpr (requires { n.signal; }) {
            signals.insert(n.signal);
          } else if constexpr (requires { n.left; }) {
            // Right first, so that the left side is walked first.
            pending.push_back(n.right.get());
            pending.push_back(n.left.get());
          } else if constexpr (requires { n.child; }) {
            pending.push_back(n.child.get());
          }
        },
        tree->node);
  }
}

}  // namespace tavrin
