#include "parser.hpp"

#include <charconv>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "text_forms.hpp"
#include "unicode.hpp"

namespace tavrin {

namespace {

using F = FormulaDefinition;

// The result of a step that failed. The error itself waits in the parser until the parse
// ends, so that results stay a few bytes wide and the recursive methods need little stack.
struct Failed {};
template <class T>
using Parsed = std::expected<T, Failed>;
constexpr std::unexpected<Failed> FAILED{Failed{}};

// Nodes are made outside the recursive methods, which keeps their stack frames small too.
template <class Node, class... Parts>
[[gnu::noinline]] FormulaPtr build(Parts&&... parts) {
  return F::make(Node{std::forward<Parts>(parts)...});
}

struct Interval {
  Duration start;
  Duration end;
};

enum class Comparison { Equal, AtLeast, AtMost, Greater, Less };

struct ComparisonSign {
  std::string_view text;
  Comparison comparison;
};

// Tested in this order, so that a two-character sign wins over its first character.
constexpr ComparisonSign COMPARISON_SIGNS[] = {{"==", Comparison::Equal},
                                               {">=", Comparison::AtLeast},
                                               {"<=", Comparison::AtMost},
                                               {">", Comparison::Greater},
                                               {"<", Comparison::Less}};

// What a signal is compared with: a number or a variable.
using Threshold = std::variant<double, Name>;

FormulaPtr greater(Name signal, const Threshold& threshold) {
  if (const Name* variable = std::get_if<Name>(&threshold)) {
    return build<F::GreaterThanVar>(signal, *variable);
  }
  return build<F::GreaterThan>(signal, std::get<double>(threshold));
}

FormulaPtr less(Name signal, const Threshold& threshold) {
  if (const Name* variable = std::get_if<Name>(&threshold)) {
    return build<F::LessThanVar>(signal, *variable);
  }
  return build<F::LessThan>(signal, std::get<double>(threshold));
}

FormulaPtr negation(FormulaPtr child) { return build<F::Not>(std::move(child)); }

// The non-strict comparisons and equality are negations of the strict ones, so that the
// operators need only the two strict forms.
FormulaPtr comparison_tree(Comparison comparison, Name signal, const Threshold& threshold) {
  switch (comparison) {
    case Comparison::Greater:
      return greater(signal, threshold);
    case Comparison::Less:
      return less(signal, threshold);
    case Comparison::AtLeast:
      return negation(less(signal, threshold));
    case Comparison::AtMost:
      return negation(greater(signal, threshold));
    case Comparison::Equal:
      return build<F::And>(negation(less(signal, threshold)), negation(greater(signal, threshold)));
  }
  std::unreachable();
}

// The nearest double to a text of the form ["-"] digits ["." digits] with at least one digit.
// `from_chars` rounds correctly but reports a value beyond the range of double instead of
// rounding it: a text whose integer part is not zero is then too large, any other too small.
double decimal_to_double(std::string_view text) {
  double value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec != std::errc::result_out_of_range) return value;
  const bool negative = text.front() == '-';
  std::string_view integer = text.substr(negative ? 1 : 0);
  integer = integer.substr(0, integer.find('.'));
  const bool too_large = integer.find_first_not_of('0') != std::string_view::npos;
  value = too_large ? std::numeric_limits<double>::infinity() : 0.0;
  return negative ? -value : value;
}

bool continues_word(char32_t c) { return c == U'_' || is_alphabetic(c) || is_numeric(c); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string too_deep_message() {
  return "Formula nested deeper than " + std::to_string(MAX_FORMULA_DEPTH) + " levels";
}

// Recursive descent straight over the UTF-8 text, one method per precedence level; `pos_` is
// a byte offset. Every method that reads a token skips white space first. The methods off the
// recursive path are kept out of line, so that the frames of the recursive ones stay small.
class Parser {
 public:
  explicit Parser(std::string_view input) : input_(input) {}

  // formula := implication end_of_text
  std::expected<FormulaPtr, ParseError> parse_formula() {
    auto tree = parse_implication();
    if (tree) {
      skip_whitespace();
      if (pos_ == input_.size()) return std::move(*tree);
      error("Unexpected trailing characters: '" + std::string(rest()) + "'", pos_);
    }
    return std::unexpected(std::move(error_));
  }

 private:
  // implication := and {("||" | "or") and} [("->" | "implies") implication]
  Parsed<FormulaPtr> parse_implication() {
    auto tree = parse_and();
    if (!tree) return tree;
    while (try_consume_operator("||", "or")) {
      auto right = parse_and();
      if (!right) return right;
      tree = build<F::Or>(std::move(*tree), std::move(*right));
    }
    skip_whitespace();
    const std::size_t arrow = pos_;
    if (!try_consume_operator("->", "implies")) return tree;
    return nested(arrow, [&]() -> Parsed<FormulaPtr> {
      auto right = parse_implication();
      if (!right) return right;
      return build<F::Implies>(std::move(*tree), std::move(*right));
    });
  }

  // and := until {("&&" | "and") until}
  Parsed<FormulaPtr> parse_and() {
    auto tree = parse_until();
    if (!tree) return tree;
    while (try_consume_operator("&&", "and")) {
      auto right = parse_until();
      if (!right) return right;
      tree = build<F::And>(std::move(*tree), std::move(*right));
    }
    return tree;
  }

  // until := unary {("U" | "until") interval unary}, the word directly followed by "["
  Parsed<FormulaPtr> parse_until() {
    auto tree = parse_unary();
    if (!tree) return tree;
    for (;;) {
      skip_whitespace();
      if (rest().starts_with("U[")) {
        pos_ += 1;
      } else if (rest().starts_with("until[")) {
        pos_ += 5;
      } else {
        return tree;
      }
      auto interval = parse_interval();
      if (!interval) return FAILED;
      auto right = parse_unary();
      if (!right) return right;
      tree = build<F::Until>(std::move(*tree), std::move(*right), interval->start, interval->end);
    }
  }

  // unary := "!" unary | "not" ("(" implication ")" | unary) | "true" | "false" | temporal
  //        | comparison | primary
  Parsed<FormulaPtr> parse_unary() {
    skip_whitespace();
    const std::size_t start = pos_;
    if (next_is('!')) {
      ++pos_;
      return nested(start, [&] { return negated(parse_unary()); });
    }
    auto word = parse_identifier();
    if (!word) return parse_primary();
    if (*word == "not") {
      return nested(start, [&] {
        skip_whitespace();
        return negated(next_is('(') ? parse_parenthesised() : parse_unary());
      });
    }
    if (*word == "true") return build<F::True>();
    if (*word == "false") return build<F::False>();
    if (*word == "F" || *word == "eventually") {
      return nested(start, [&] { return parse_temporal<F::Eventually>(); });
    }
    if (*word == "G" || *word == "globally") {
      return nested(start, [&] { return parse_temporal<F::Globally>(); });
    }
    return parse_comparison(*word, start);
  }

  // temporal := ("F" | "eventually" | "G" | "globally") interval "(" implication ")"
  template <class Temporal>
  Parsed<FormulaPtr> parse_temporal() {
    auto interval = parse_interval();
    if (!interval) return FAILED;
    auto child = parse_parenthesised();
    if (!child) return child;
    return build<Temporal>(std::move(*child), interval->start, interval->end);
  }

  // comparison := identifier ("==" | ">=" | "<=" | ">" | "<") ("$" identifier | number
  //             | identifier)
  [[gnu::noinline]] Parsed<FormulaPtr> parse_comparison(std::string_view signal_text,
                                                        std::size_t start) {
    skip_whitespace();
    const ComparisonSign* sign = nullptr;
    for (const ComparisonSign& candidate : COMPARISON_SIGNS) {
      if (rest().starts_with(candidate.text)) {
        sign = &candidate;
        break;
      }
    }
    if (sign == nullptr) {
      // A name without a comparison is no operand: report its first character as the token.
      pos_ = start;
      return parse_primary();
    }
    pos_ += sign->text.size();
    const Name signal = intern(signal_text);

    skip_whitespace();
    if (next_is('$')) {
      ++pos_;
    } else {
      const std::size_t number_start = pos_;
      if (auto number = parse_number()) {
        return comparison_tree(sign->comparison, signal, *number);
      }
      // Not a number, so a variable named without "$"; its error is the one reported.
      pos_ = number_start;
    }
    auto variable = parse_identifier();
    if (!variable) return FAILED;
    return comparison_tree(sign->comparison, signal, intern(*variable));
  }

  // primary := "(" implication ")"
  Parsed<FormulaPtr> parse_primary() {
    skip_whitespace();
    if (!next_is('(')) return unexpected_token();
    return nested(pos_, [&] { return parse_parenthesised(); });
  }

  // Names the next character, or the end of the text, as what no production accepts.
  [[gnu::cold, gnu::noinline]] std::unexpected<Failed> unexpected_token() {
    std::string message = "Unexpected token: ";
    const auto next = peek();
    write_debug_quoted(message, next ? rest().substr(0, next->length) : "end of input");
    return error(std::move(message), pos_);
  }

  // parenthesised := "(" implication ")"
  Parsed<FormulaPtr> parse_parenthesised() {
    if (!consume_char('(')) return FAILED;
    auto inner = parse_implication();
    if (!inner) return inner;
    if (!consume_char(')')) return FAILED;
    return inner;
  }

  // interval := "[" number "," number "]", with 0 <= start <= end
  [[gnu::noinline]] Parsed<Interval> parse_interval() {
    if (!consume_char('[')) return FAILED;
    auto start = parse_number();
    if (!start) return FAILED;
    if (!consume_char(',')) return FAILED;
    auto end = parse_number();
    if (!end) return FAILED;
    if (!consume_char(']')) return FAILED;
    if (*start < 0 || *end < 0) return error("Time interval bounds must be non-negative", pos_);
    if (*start > *end) {
      std::string message = "Invalid interval: start (";
      write_plain_float(message, *start);
      message += ") > end (";
      write_plain_float(message, *end);
      message += ')';
      return error(std::move(message), pos_);
    }
    // A bound of 2^64 s or more cannot be converted and ends the parse as an internal failure.
    const Duration start_duration = duration_from_secs(*start);
    const Duration end_duration = duration_from_secs(*end);
    return Interval{start_duration, end_duration};
  }

  // number := ["-"] {digit} ["." {digit}], with at least one digit
  Parsed<double> parse_number() {
    skip_whitespace();
    const std::size_t start = pos_;
    if (next_is('-')) ++pos_;
    std::size_t digits = skip_digits();
    if (next_is('.')) {
      ++pos_;
      digits += skip_digits();
    }
    if (digits == 0) return error("Expected number", start);
    return decimal_to_double(input_.substr(start, pos_ - start));
  }

  // identifier := (alphabetic | "_") {alphabetic | numeric | "_"}
  Parsed<std::string_view> parse_identifier() {
    skip_whitespace();
    const std::size_t start = pos_;
    const auto first = peek();
    if (!first || !(first->code == U'_' || is_alphabetic(first->code))) {
      return error("Expected identifier", pos_);
    }
    pos_ += first->length;
    for (auto next = peek(); next && continues_word(next->code); next = peek()) {
      pos_ += next->length;
    }
    return input_.substr(start, pos_ - start);
  }

  // char := the character `expected`
  [[gnu::noinline]] Parsed<void> consume_char(char expected) {
    skip_whitespace();
    if (next_is(expected)) {
      ++pos_;
      return {};
    }
    std::string message = "Expected '";
    message += expected;
    message += "', found ";
    const auto next = peek();
    write_debug_optional_char(message, next ? std::optional(next->code) : std::nullopt);
    return error(std::move(message), pos_);
  }

  // operator := symbol | keyword; the symbol needs no word boundary
  bool try_consume_operator(std::string_view symbol, std::string_view word) {
    skip_whitespace();
    if (rest().starts_with(symbol)) {
      pos_ += symbol.size();
      return true;
    }
    return try_consume_keyword(word);
  }

  // keyword := word, not followed by an alphabetic or numeric character or "_"
  bool try_consume_keyword(std::string_view word) {
    skip_whitespace();
    if (!rest().starts_with(word)) return false;
    const std::string_view after = rest().substr(word.size());
    if (!after.empty() && continues_word(decode_utf8(after).code)) return false;
    pos_ += word.size();
    return true;
  }

  // white_space := {character with the White_Space property}
  void skip_whitespace() {
    for (auto next = peek(); next && is_white_space(next->code); next = peek()) {
      pos_ += next->length;
    }
  }

  // The character at `pos_` with its length in bytes, or none at the end of the text.
  std::optional<DecodedChar> peek() const {
    if (pos_ == input_.size()) return std::nullopt;
    return decode_utf8(rest());
  }

  // Byte tests are enough for ASCII characters: no byte of a longer UTF-8 sequence is ASCII.
  bool next_is(char c) const { return pos_ < input_.size() && input_[pos_] == c; }

  std::size_t skip_digits() {
    const std::size_t start = pos_;
    while (pos_ < input_.size() && is_digit(input_[pos_])) ++pos_;
    return pos_ - start;
  }

  std::string_view rest() const { return input_.substr(pos_); }

  static Parsed<FormulaPtr> negated(Parsed<FormulaPtr> operand) {
    if (!operand) return operand;
    return negation(std::move(*operand));
  }

  // Runs `production` one nesting level deeper. The limit keeps the recursion, and so the
  // stack, bounded whatever the input; `at` is where the level that passes it begins.
  template <class Production>
  auto nested(std::size_t at, Production production) -> decltype(production()) {
    if (depth_ == MAX_FORMULA_DEPTH) return error(too_deep_message(), at);
    ++depth_;
    auto result = production();
    --depth_;
    return result;
  }

  // The one way an error is made. A fallback may discard it, so it is kept only until the
  // next one.
  [[gnu::cold, gnu::noinline]] std::unexpected<Failed> error(std::string message,
                                                             std::size_t position) {
    error_ = ParseError{std::move(message), position};
    return FAILED;
  }

  std::string_view input_;
  std::size_t pos_ = 0;
  std::size_t depth_ = 0;
  ParseError error_;
};

}  // namespace

std::string ParseError::to_string() const {
  return "Parse error at position " + std::to_string(position) + ": " + message;
}

std::expected<FormulaPtr, ParseError> parse_formula(std::string_view text) {
  return Parser(text).parse_formula();
}

}  // namespace tavrin
