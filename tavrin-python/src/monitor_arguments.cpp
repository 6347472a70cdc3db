/*
 * Turns the option texts and the init_signals dict given to the Monitor constructor into library
 * values. Each check finds its text in a fixed table of accepted spellings through accept, which
 * sets a ValueError listing the allowed choices when nothing matches. check_synchronization also
 * issues a DeprecationWarning that names the replacement parameter. option_text reads the
 * semantics table the other way, from option to spelling. read_initial_values converts a dict
 * entry by entry and keeps each key object next to the text view taken from it.
 */
#include "monitor_arguments.hpp"

#include <array>
#include <string>

#include "dict_entries.hpp"

namespace tavrin_python {

namespace {

using tavrin::SignalInterpolation;

// One accepted spelling paired with the option it selects.
template <class Option>
struct Accepted {
  std::string_view text;
  Option option;
};

// The option that `text` names exactly (same case, no blanks), or ValueError `refusal`.
template <class Option, std::size_t N>
std::optional<Option> accept(std::string_view text, const std::array<Accepted<Option>, N>& accepted,
                             const char* refusal) {
  // A linear scan in table order, comparing exact bytes, so 'linear' or ' Linear' is refused.
  for (const auto& [name, option] : accepted) {
    if (name == text) return option;
  }
  // The refusal is left set as the pending Python exception, and the empty optional tells the
  // caller to return at once.
  PyErr_SetString(PyExc_ValueError, refusal);
  return std::nullopt;
}

constexpr std::array<Accepted<tavrin::Algorithm>, 2> ALGORITHMS{{
    {"Naive", tavrin::Algorithm::Naive},
    {"Incremental", tavrin::Algorithm::Incremental},
}};

// 'None' stays accepted here and maps to ZeroOrderHold, so synchronization='None' selects the same
// interpolation as giving no synchronization at all.
constexpr std::array<Accepted<SignalInterpolation>, 3> SYNCHRONIZATIONS{{
    {"None", SignalInterpolation::ZeroOrderHold},
    {"ZeroOrderHold", SignalInterpolation::ZeroOrderHold},
    {"Linear", SignalInterpolation::Linear},
}};

constexpr std::array<Accepted<SignalInterpolation>, 2> INTERPOLATIONS{{
    {"ZeroOrderHold", SignalInterpolation::ZeroOrderHold},
    {"Linear", SignalInterpolation::Linear},
}};

// 'Rosi' is the one spelling that differs from its enum name; option_text relies on this row to
// print it back.
constexpr std::array<Accepted<tavrin::Semantics>, 4> SEMANTICS{{
    {"DelayedQualitative", tavrin::Semantics::DelayedQualitative},
    {"EagerQualitative", tavrin::Semantics::EagerQualitative},
    {"DelayedQuantitative", tavrin::Semantics::DelayedQuantitative},
    {"Rosi", tavrin::Semantics::RobustnessInterval},
}};

}  // namespace

std::optional<tavrin::Algorithm> check_algorithm(std::string_view text) {
  return accept(text, ALGORITHMS, "Invalid algorithm. Use 'Incremental' or 'Naive'");
}

std::optional<SignalInterpolation> check_synchronization(std::string_view text) {
  const auto interpolation = accept(
      text, SYNCHRONIZATIONS, "Invalid synchronization. Use 'ZeroOrderHold', 'Linear', or 'None'");
  if (!interpolation) return std::nullopt;
  std::string warning = "synchronization='";
  warning += text;
  warning += "' is deprecated; use signal_interpolation='";
  // The replacement is the library's text for the mapped option, not the text given, so a 'None'
  // input points to a real signal_interpolation value.
  warning += tavrin::text_of(*interpolation);
  warning += "' instead";
  // A negative result means the warning filters raised the warning as an exception; that exception
  // stays set and the accepted option is dropped.
  if (PyErr_WarnEx(PyExc_DeprecationWarning, warning.c_str(), 1) < 0) return std::nullopt;
  return interpolation;
}

std::optional<SignalInterpolation> check_signal_interpolation(std::string_view text) {
  return accept(text, INTERPOLATIONS,
                "Invalid signal_interpolation. Use 'ZeroOrderHold' or 'Linear'");
}

std::optional<tavrin::Semantics> check_semantics(std::string_view text) {
  return accept(text, SEMANTICS,
                "Invalid semantics. Use 'DelayedQualitative', 'EagerQualitative', "
                "'DelayedQuantitative', or 'Rosi'");
}

std::string_view option_text(tavrin::Semantics semantics) noexcept {
  // Each semantics appears once in SEMANTICS, so the first match is its spelling; a value missing
  // from the table gives an empty view.
  for (const auto& [name, option] : SEMANTICS) {
    if (option == semantics) return name;
  }
  return {};
}

std::optional<std::vector<InitialValue>> read_initial_values(PyObject* object) {
  if (!PyDict_Check(object)) {
    raise_not_an_instance(object, "dict");
    return std::nullopt;
  }
  std::vector<InitialValue> values;
  // A false return from the callback stops the walk, and the failed conversion leaves its error
  // set.
  const bool read = for_each_entry(object, [&](PyObject* key, PyObject* value) {
    const auto text = to_text(key);
    if (!text) return false;
    const auto number = to_double(value);
    if (!number) return false;
    // The key Ref is stored with the text view so the str that `text` points into outlives the
    // dict read.
    values.push_back({Ref::borrow(key), *text, *number});
    return true;
  });
  if (!read) return std::nullopt;
  return values;
}

}  // namespace tavrin_python
