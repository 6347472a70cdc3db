/*
 * Helpers shared by the monitor tests: they parse formulas, make steps from seconds, build
 * monitors and join verdict text, and they report trouble as gtest failures instead of returning
 * errors.
 */
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "duration.hpp"
#include "formula_definition.hpp"
#include "interner.hpp"
#include "monitor.hpp"
#include "parser.hpp"
#include "step.hpp"

namespace tavrin {

inline FormulaPtr parsed(std::string_view text) {
  auto formula = parse_formula(text);
  if (!formula) ADD_FAILURE() << "cannot parse " << text << ": " << formula.error().message;
  // On a parse error the test is marked failed and the constant True formula is returned, so the
  // caller can still build something.
  return formula ? std::move(*formula) : FormulaDefinition::make(FormulaDefinition::True{});
}

inline Step<double> sample(std::string_view signal, double value, double secs) {
  // The signal name is interned, and the time is given in seconds.
  return {intern(signal), value, duration_from_secs(secs)};
}

// A monitor that the test expects to build; the signals start at 0.0 unless given.
template <class Y>
StlMonitor<Y> monitor_of(std::string_view formula, Semantics semantics,
                         Algorithm algorithm = Algorithm::Incremental,
                         SignalInterpolation interpolation = SignalInterpolation::ZeroOrderHold) {
  auto built = StlMonitor<Y>::builder()
                   .formula(parsed(formula))
                   .semantics(semantics)
                   .algorithm(algorithm)
                   .signal_interpolation(interpolation)
                   .initialize_signals_to_zero()
                   .build();
  // A monitor that fails to build records a failure and then ends the process, since there is no
  // monitor to return.
  if (!built) {
    ADD_FAILURE() << "cannot build " << formula << ": " << built.error();
    std::abort();
  }
  return std::move(*built);
}

// The verdict lines of the outputs of every step fed, one call after the other.
template <class Y>
std::string verdicts_of(StlMonitor<Y>& monitor, const std::vector<Step<double>>& steps) {
  std::string text;
  for (const Step<double>& step : steps) {
    const MonitorOutput<Y> output = monitor.process_step(step);
    // Calls without verdicts add nothing, so newlines only separate the text of calls that had
    // verdicts.
    if (output.verdicts().empty()) continue;
    if (!text.empty()) text += '\n';
    output.write_text(text);
  }
  return text;
}

}  // namespace tavrin
