// The formula parser on random bytes, texts made from the grammar and mutations of valid
// formulas. Every text must end in a formula or a parse error (or, for a bound too large to
// convert, an internal failure), the same on a second parse; a formula must then build a
// monitor that takes a few samples.

#include <array>
#include <random>
#include <string>

#include "fuzz_driver.hpp"
#include "internal_failure.hpp"
#include "monitor.hpp"
#include "parser.hpp"

namespace tavrin::fuzz {
namespace {

// Tallies read only by summary(). Each input counts once in formulas, parse_errors or failures,
// except a formula whose monitor then raises an internal failure: that one counts in both formulas
// and failures.
std::uint64_t formulas = 0;
std::uint64_t parse_errors = 0;
std::uint64_t failures = 0;

// Fragments for token_soup and mutated. They include the identifiers that drive feeds or sets,
// operators in both symbol and word spelling, very large and special numeric spellings,
// whitespace, and non-ASCII byte sequences. Joined at random, they meet the lexer at its edges.
constexpr std::array TOKENS{"x",        "y",        "signal_1",
                            "a",        "var",      " ",
                            "(",        ")",        "[",
                            "]",        ",",        "<",
                            ">",        "<=",       ">=",
                            "!",        "not",      "&&",
                            "and",      "||",       "or",
                            "->",       "implies",  "F",
                            "G",        "U",        "eventually",
                            "globally", "until",    "true",
                            "false",    "0",        "1",
                            "-1",       "0.5",      "1e3",
                            "1e308",    "1e19",     "18446744073709551615",
                            "nan",      "inf",      "-0",
                            ".",        "e",        "-",
                            "+",        "\xc2\xa0", "\xe2\x88\xa7",
                            "\xff",     "\xce\xb1", "\t",
                            "\n",       "_"};

// Uniform over 0 to n - 1. Every caller passes n of at least 1 (a corpus index only when the
// corpus is non-empty, a text position as size + 1).
std::size_t below(std::mt19937_64& random, std::size_t n) {
  return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
}

std::string number(std::mt19937_64& random) {
  // Ordinary values mixed with negative, signed-zero, tiny, very large, exponent and leading-zero
  // spellings, so that interval bounds test numeric conversion as well as syntax.
  constexpr std::array NUMBERS{"0",
                               "1",
                               "2.5",
                               "-3",
                               "0.001",
                               "1e-9",
                               "1e9",
                               "1.5e2",
                               "9223372036854775807",
                               "1e19",
                               "1.8446744073709552e19",
                               "1e300",
                               "0.0000000001",
                               "-0",
                               "007"};
  return NUMBERS[below(random, NUMBERS.size())];
}

std::string interval(std::mt19937_64& random) {
  // The two bounds are drawn independently, so the lower one may exceed the upper, as in "[1e9,
  // 0]".
  return "[" + number(random) + ", " + number(random) + "]";
}

// Nesting stops at depth 0 or below, where only the three leaf forms (kinds 0 to 2) can be drawn.
// Each recursive call lowers depth by one, so depth 1 gives at most one operator over leaves. Case
// 6 has no parentheses, so texts such as "!y < 2 or x > 1" also test precedence.
std::string grammar_text(std::mt19937_64& random, int depth) {
  const std::size_t kind = depth <= 0 ? below(random, 3) : below(random, 11);
  switch (kind) {
    case 0:
      return std::string(below(random, 2) ? "x" : "y") + (below(random, 2) ? " > " : " < ") +
             number(random);
    case 1:
      // The identifier a is one that drive gives a value, so a comparison against a variable is
      // produced as well as one against a number.
      return std::string("x") + (below(random, 2) ? " >= " : " <= ") + "a";
    case 2:
      return below(random, 2) ? "true" : "false";
    case 3:
      return "!" + grammar_text(random, depth - 1);
    case 4:
      return "not (" + grammar_text(random, depth - 1) + ")";
    case 5:
      return "(" + grammar_text(random, depth - 1) + " && " + grammar_text(random, depth - 1) + ")";
    case 6:
      return grammar_text(random, depth - 1) + " or " + grammar_text(random, depth - 1);
    case 7:
      return "(" + grammar_text(random, depth - 1) + ") -> (" + grammar_text(random, depth - 1) +
             ")";
    case 8:
      // Temporal operators come in both short and word spellings, glued to the interval or
      // separated by a space, to test the lexer on both layouts.
      return "F" + interval(random) + "(" + grammar_text(random, depth - 1) + ")";
    case 9:
      return "globally" + interval(random) + " (" + grammar_text(random, depth - 1) + ")";
    default:
      return "(" + grammar_text(random, depth - 1) + ") U" + interval(random) + " (" +
             grammar_text(random, depth - 1) + ")";
  }
}

// Picks 0 to 23 tokens and joins them with no separators, so neighbours can merge, e.g. "not" then
// "x" gives "notx". A draw of 0 gives the empty input.
std::string token_soup(std::mt19937_64& random) {
  std::string text;
  for (std::size_t n = below(random, 24); n > 0; --n) text += TOKENS[below(random, TOKENS.size())];
  return text;
}

// The text is taken by value, so the corpus entry it came from stays unchanged. Each of 1 to 4
// edits picks a position from 0 to size, where size means append. Deleting or overwriting at size
// does nothing.
std::string mutated(std::mt19937_64& random, std::string text) {
  for (std::size_t n = 1 + below(random, 4); n > 0; --n) {
    const std::size_t at = text.empty() ? 0 : below(random, text.size() + 1);
    switch (below(random, 4)) {
      case 0:
        text.insert(at, TOKENS[below(random, TOKENS.size())]);
        break;
      case 1:
        // erase stops at the end of the text: on a 5-byte text, erasing 3 at position 4 removes
        // only 1 byte.
        if (at < text.size()) text.erase(at, 1 + below(random, 3));
        break;
      case 2:
        // Any byte value, NUL included, can land inside an otherwise valid formula.
        if (at < text.size()) text[at] = static_cast<char>(below(random, 256));
        break;
      default:
        text.insert(at, grammar_text(random, 1));
        break;
    }
  }
  return text;
}

std::string make_input(std::mt19937_64& random, std::span<const std::string> corpus) {
  // Each of the four sources has an equal chance: a token soup, a grammar formula of depth 1 to 4,
  // up to 31 random bytes, or a mutation of a corpus entry. With an empty corpus, the mutation
  // starts from a depth-2 grammar formula.
  switch (below(random, 4)) {
    case 0:
      return token_soup(random);
    case 1:
      return grammar_text(random, 1 + static_cast<int>(below(random, 4)));
    case 2: {
      std::string bytes(below(random, 32), '\0');
      for (char& c : bytes) c = static_cast<char>(below(random, 256));
      return bytes;
    }
    default:
      return mutated(
          random, corpus.empty() ? grammar_text(random, 2) : corpus[below(random, corpus.size())]);
  }
}

// The text form, or the error with its position, or the failure message.
std::string outcome(std::string_view input) {
  try {
    auto parsed = parse_formula(input);
    // Comparing the printed form, rather than only success, catches a second parse that builds a
    // different tree.
    if (parsed) return "formula " + (*parsed)->to_string();
    // A position equal to input.size() marks an error at the end of the text. Only a position
    // beyond that is reported.
    if (parsed.error().position > input.size()) report_mismatch("error position past the end");
    return "error " + parsed.error().to_string();
  } catch (const InternalFailure& failure) {
    return "failure " + failure.message();
  }
}

void drive(FormulaPtr formula) {
  // The builder may refuse a formula, and then nothing more is checked. Building and stepping are
  // what this drive exercises.
  auto built = StlMonitor<double>::builder()
                   .formula(std::move(formula))
                   .semantics(Semantics::DelayedQuantitative)
                   .initialize_signals_to_zero()
                   .build();
  if (!built) return;
  Variables variables = built->variables();
  variables.set("a", 1.0);
  variables.set("var", 2.0);
  // Timestamps 0 to 3 seconds. At each one, all three signals receive 0.5 * i, giving the values
  // 0, 0.5, 1 and 1.5.
  for (int i = 0; i < 4; ++i) {
    for (const char* signal : {"x", "y", "signal_1"}) {
      built->process_step(
          {intern(signal), 0.5 * i, Duration::from_secs(static_cast<std::uint64_t>(i))});
    }
  }
}

void run(std::string_view input) {
  const std::string first = outcome(input);
  // A second parse must give the same outcome text. outcome's prefixes then decide how the input
  // is counted.
  if (outcome(input) != first) report_mismatch("two parses of one text differ");
  if (first.starts_with("failure ")) {
    ++failures;
    return;
  }
  if (first.starts_with("error ")) {
    ++parse_errors;
    return;
  }
  ++formulas;
  try {
    // A third parse yields a fresh FormulaPtr that drive can take ownership of, since outcome kept
    // only the text. The two parses above both gave a formula, so the dereference has a value.
    drive(std::move(*parse_formula(input)));
  } catch (const InternalFailure&) {
    ++failures;
  }
}

std::string summary() {
  return std::to_string(formulas) + " formulas, " + std::to_string(parse_errors) +
         " parse errors, " + std::to_string(failures) + " internal failures";
}

}  // namespace
}  // namespace tavrin::fuzz

int main(int argc, char** argv) {
  return tavrin::fuzz::run_target(
      argc, argv, {"parser", tavrin::fuzz::make_input, tavrin::fuzz::run, tavrin::fuzz::summary});
}
