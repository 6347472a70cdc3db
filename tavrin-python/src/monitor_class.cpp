/*
 * Defines the Python Monitor type. Its constructor binds and converts the arguments, checks the
 * options and builds one library monitor. The value type of that monitor follows from the
 * semantics, and the monitor is stored in a variant next to a per-instance name cache. Each method
 * takes the instance through take with read or modify access, then visits the variant with a
 * generic lambda so one body serves all three value kinds. update and update_batch turn their
 * inputs into library steps and reserve the output object before the monitor runs; update_batch
 * releases the interpreter lock while the library works.
 */
#include "monitor_class.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "batch_reader.hpp"
#include "duration.hpp"
#include "formula_class.hpp"
#include "monitor_arguments.hpp"
#include "monitor_output_class.hpp"
#include "variables_class.hpp"

namespace tavrin_python {

namespace {

using tavrin::Algorithm;
using tavrin::Semantics;
using tavrin::SignalInterpolation;

using InitialPairs = std::span<const std::pair<tavrin::Name, double>>;

// The options of a monitor once every check passed.
struct Options {
  Semantics semantics;
  Algorithm algorithm;
  SignalInterpolation interpolation;
};

// Builds a StlMonitor<Y> from a clone of the formula definition, so the caller's Formula keeps its
// own copy and can build further monitors.
template <class Y>
std::optional<InnerMonitor> build(const tavrin::FormulaDefinition& formula, const Options& options,
                                  tavrin::Variables table, InitialPairs initial) {
  auto built = tavrin::StlMonitor<Y>::builder()
                   .formula(formula.clone())
                   .variables(std::move(table))
                   .semantics(options.semantics)
                   .algorithm(options.algorithm)
                   .signal_interpolation(options.interpolation)
                   .initialize_signals(initial)
                   .initialize_signals_to_zero()
                   .build();
  // A builder error becomes a ValueError carrying the builder's message; if even that str cannot
  // be made, the error from new_text is left set instead.
  if (!built) {
    Ref message = new_text(built.error());
    if (message) PyErr_SetObject(PyExc_ValueError, message.get());
    return std::nullopt;
  }
  return InnerMonitor(std::in_place_type<tavrin::StlMonitor<Y>>, std::move(*built));
}

std::optional<InnerMonitor> build_for_semantics(const tavrin::FormulaDefinition& formula,
                                                const Options& options, tavrin::Variables table,
                                                InitialPairs initial) {
  // The semantics decides Y: intervals for RobustnessInterval, double for DelayedQuantitative, and
  // bool for both qualitative semantics, matching the alternatives of InnerMonitor.
  switch (options.semantics) {
    case Semantics::RobustnessInterval:
      return build<tavrin::RobustnessInterval>(formula, options, std::move(table), initial);
    case Semantics::DelayedQuantitative:
      return build<double>(formula, options, std::move(table), initial);
    case Semantics::DelayedQualitative:
    case Semantics::EagerQualitative:
      return build<bool>(formula, options, std::move(table), initial);
  }
  return std::nullopt;
}

Signature<7> new_signature{"Monitor.__new__()",
                           {"formula", "semantics", "algorithm", "synchronization",
                            "signal_interpolation", "variables", "init_signals"},
                           1};

// None counts as not given, matching the None defaults in the type's signature text for these
// parameters.
bool given(PyObject* argument) { return argument != nullptr && argument != Py_None; }

// A text parameter that defaults to `fallback` when not given (None is refused).
std::optional<std::string_view> text_or(const Arguments<7>& bound, std::size_t i,
                                        std::string_view fallback) {
  return bound[i] ? bound.text(i) : fallback;
}

// Binds and converts every argument, then checks the options in their fixed order.
Ref construct(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  // Every argument is converted before any option text is checked, so a type error in a later
  // argument is reported before a bad spelling in an earlier one.
  Arguments bound(new_signature);
  if (!bound.bind(args, nargs, kwnames)) return {};
  const auto formula = bound.instance<FormulaClass>(0, Access::read);
  if (!formula) return {};
  const auto semantics_text = text_or(bound, 1, "DelayedQuantitative");
  if (!semantics_text) return {};
  const auto algorithm_text = text_or(bound, 2, "Incremental");
  if (!algorithm_text) return {};
  std::optional<std::string_view> synchronization_text;
  // The assignment inside the condition converts only when given; a failed conversion returns with
  // its error already set.
  if (given(bound[3]) && !(synchronization_text = bound.text(3))) return {};
  std::optional<std::string_view> interpolation_text;
  if (given(bound[4]) && !(interpolation_text = bound.text(4))) return {};
  std::optional<tavrin::Variables> shared_table;
  if (given(bound[5])) {
    const auto variables = bound.instance<VariablesClass>(5, Access::read);
    if (!variables) return {};
    shared_table = variables->contents();
  }
  std::optional<std::vector<InitialValue>> initial_values;
  if (given(bound[6]) && !(initial_values = bound.converted(6, read_initial_values))) return {};

  // Options are checked in the order algorithm, synchronization, signal_interpolation, semantics,
  // so when several are wrong the first in that order is the one raised.
  const auto algorithm = check_algorithm(*algorithm_text);
  if (!algorithm) return {};
  SignalInterpolation interpolation = SignalInterpolation::ZeroOrderHold;
  // Synchronization is applied first and signal_interpolation after it, so the newer parameter
  // wins. For example, synchronization='Linear' with signal_interpolation='ZeroOrderHold' yields
  // ZeroOrderHold and still warns about synchronization.
  if (synchronization_text) {
    const auto mapped = check_synchronization(*synchronization_text);
    if (!mapped) return {};
    interpolation = *mapped;
  }
  if (interpolation_text) {
    const auto chosen = check_signal_interpolation(*interpolation_text);
    if (!chosen) return {};
    interpolation = *chosen;
  }
  // Without a variables argument the monitor gets a new empty table.
  tavrin::Variables table = shared_table ? *shared_table : tavrin::Variables();
  std::vector<std::pair<tavrin::Name, double>> initial;
  if (initial_values) {
    for (const InitialValue& entry : *initial_values) {
      // Each init_signals key is interned as a library name while initial_values still holds the
      // key objects that keep entry.text valid.
      initial.emplace_back(tavrin::intern(entry.text), entry.value);
    }
  }
  const auto semantics = check_semantics(*semantics_text);
  if (!semantics) return {};

  auto inner = build_for_semantics(*formula->contents(), {*semantics, *algorithm, interpolation},
                                   std::move(table), initial);
  if (!inner) return {};
  // Each instance starts with an empty NameCache, which update and update_batch later use to
  // resolve signal names.
  return create<MonitorClass>(MonitorState{std::move(*inner), NameCache()});
}

// Calls `body(monitor)` on the library monitor, whatever its value kind.
template <class Body>
Ref with_inner(const Taken<MonitorClass>& monitor, Body&& body) {
  // std::visit hands over the held StlMonitor alternative, so `body` must compile for the bool,
  // double and interval monitors alike.
  return std::visit(body, monitor.contents().inner);
}

template <class Body>
Ref reading(PyObject* self, Body&& body) {
  // Read access only: used by the getters, which leave the monitor unchanged.
  const auto monitor = take<MonitorClass>(self, Access::read);
  if (!monitor) return {};
  return with_inner(*monitor, body);
}

Signature<3> update_signature{"Monitor.update()", {"signal", "value", "timestamp"}};

Ref update(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  Arguments bound(update_signature);
  if (!bound.bind(args, nargs, kwnames)) return {};
  const auto monitor = take<MonitorClass>(self, Access::modify);
  if (!monitor) return {};
  NameCache& names = monitor->contents().name_cache;
  // The signal name is resolved through this instance's name cache before the value and timestamp
  // are read.
  const auto name = bound.named(0, names.lookup(bound[0]));
  if (!name) return {};
  const auto value = bound.number(1);
  if (!value) return {};
  const auto seconds = bound.number(2);
  if (!seconds) return {};
  // The timestamp arrives as float seconds and becomes a library Duration.
  const tavrin::Step<double> step{*name, *value, tavrin::duration_from_secs(*seconds)};
  // The output object is reserved before process_step runs, so a failed allocation returns while
  // the monitor is still unchanged and the step is not lost.
  Reserved<MonitorOutputClass> memory;
  if (!memory) return {};
  return with_inner(
      *monitor, [&](auto& inner) { return new_monitor_output(memory, inner.process_step(step)); });
}

Signature<1> update_batch_signature{"Monitor.update_batch()", {"steps"}};

// The steps are plain C++ values once read, and the library reaches nothing of Python while
// it works on them (its warning lines go to the C stream), so other threads run meanwhile. The
// monitor stays taken and bound to this thread, so a call on it from elsewhere is refused as
// before. The variable table it reads can be changed only through objects bound to this
// thread, which waits here; an object dropped elsewhere changes only the table's holder
// count, which the monitor does not touch while it runs.
Ref update_batch(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  Arguments bound(update_batch_signature);
  if (!bound.bind(args, nargs, kwnames)) return {};
  const auto monitor = take<MonitorClass>(self, Access::modify);
  if (!monitor) return {};
  // The whole batch is converted before the library sees any of it, so a malformed step leaves the
  // monitor unchanged.
  const auto steps = read_batch(bound[0], monitor->contents().name_cache);
  if (!steps) return {};
  Reserved<MonitorOutputClass> memory;
  if (!memory) return {};
  return with_inner(*monitor, [&](auto& inner) {
    // The lock is released only inside this inner lambda and is held again once it returns, before
    // new_monitor_output creates Python objects.
    auto result = [&] {
      const WithoutInterpreterLock unlocked;
      return inner.update_batch(*steps);
    }();
    return new_monitor_output(memory, std::move(result));
  });
}

Ref reset(PyObject* self) {
  const auto monitor = take<MonitorClass>(self, Access::modify);
  if (!monitor) return {};
  return with_inner(*monitor, [](auto& inner) {
    inner.reset();
    return Ref::borrow(Py_None);
  });
}

// Modifying: the operators may refresh their routing sets while they answer.
Ref get_signal_identifiers(PyObject* self) {
  const auto monitor = take<MonitorClass>(self, Access::modify);
  if (!monitor) return {};
  // std::visit is called directly rather than with_inner, because this lambda returns a NameSet,
  // not a Ref.
  const tavrin::NameSet names =
      std::visit([](auto& inner) { return inner.root_operator().get_signal_identifiers(); },
                 monitor->contents().inner);
  // On any failed str or add, the partly filled set is released and the error stays set.
  Ref set = Ref::steal(PySet_New(nullptr));
  if (!set) return {};
  for (const tavrin::Name name : names) {
    Ref text = new_text(name.view());
    if (!text || PySet_Add(set.get(), text.get()) < 0) return {};
  }
  return set;
}

Ref get_variables(PyObject* self) {
  return reading(self, [](const auto& inner) { return new_variables(inner.variables()); });
}

Ref get_specification(PyObject* self) {
  return reading(self, [](const auto& inner) {
    std::string text;
    inner.root_operator().write_text(text);
    return new_text(text);
  });
}

Ref get_algorithm(PyObject* self) {
  return reading(self,
                 [](const auto& inner) { return new_text(tavrin::text_of(inner.algorithm())); });
}

Ref get_semantics(PyObject* self) {
  // option_text rather than text_of, so RobustnessInterval reads back as 'Rosi', the spelling the
  // constructor accepts.
  return reading(self, [](const auto& inner) { return new_text(option_text(inner.semantics())); });
}

Ref get_signal_interpolation(PyObject* self) {
  return reading(self, [](const auto& inner) {
    return new_text(tavrin::text_of(inner.signal_interpolation()));
  });
}

Ref get_synchronization_strategy(PyObject* self) {
  const auto monitor = take<MonitorClass>(self, Access::read);
  if (!monitor) return {};
  // The instance is taken before warning, so a wrong self fails without a warning; filters that
  // turn the warning into an error make the call return nothing.
  if (PyErr_WarnEx(PyExc_DeprecationWarning,
                   "get_synchronization_strategy() is deprecated; use get_signal_interpolation()",
                   1) < 0) {
    return {};
  }
  return with_inner(*monitor, [](const auto& inner) {
    return new_text(tavrin::text_of(inner.signal_interpolation()));
  });
}

Ref get_temporal_depth(PyObject* self) {
  return reading(self, [](const auto& inner) {
    const tavrin::Duration depth = inner.root_operator().get_max_lookahead();
    // The longest lookahead of the formula, given as float seconds.
    return Ref::steal(PyFloat_FromDouble(tavrin::to_secs(depth)));
  });
}

Ref str(PyObject* self) {
  return reading(self, [](const auto& inner) { return new_text(inner.to_string()); });
}

Ref repr(PyObject* self) {
  return reading(self, [](const auto& inner) {
    // The options are shown in the spellings the constructor accepts, so the repr names valid
    // constructor arguments.
    std::string text = "Monitor(semantics='";
    text += option_text(inner.semantics());
    text += "', algorithm='";
    text += tavrin::text_of(inner.algorithm());
    text += "', signal_interpolation='";
    text += tavrin::text_of(inner.signal_interpolation());
    text += "')";
    return new_text(text);
  });
}

constexpr char RESET_DOC[] =
    "reset($self)\n--\n\n"
    "Resets the monitor to its initial state, clearing all internal caches and\n"
    "evaluation buffers. The formula, semantics, algorithm, signal\n"
    "interpolation, and variables are preserved.\n"
    "\n"
    "Use this to reuse a monitor across multiple independent traces without\n"
    "rebuilding it from scratch.\n"
    "\n"
    "Example:\n"
    "    >>> monitor = Monitor(formula)\n"
    "    >>> for signal, value, ts in trace_1:\n"
    "    ...     monitor.update(signal, value, ts)\n"
    "    >>> monitor.reset()\n"
    "    >>> for signal, value, ts in trace_2:\n"
    "    ...     monitor.update(signal, value, ts)";

constexpr char SYNCHRONIZATION_STRATEGY_DOC[] =
    "get_synchronization_strategy($self)\n--\n\n"
    "Deprecated alias for [`Monitor::get_signal_interpolation`].\n"
    "\n"
    "Reports the interpolation in force, so it answers \"ZeroOrderHold\" or \"Linear\" and\n"
    "never \"None\", whichever spelling the monitor was built with.";

// Each docstring begins with the 'name(sig)\n--\n\n' form, from which Python takes
// __text_signature__.
PyMethodDef methods[] = {
    fastcall_method<update>("update", "update($self, signal, value, timestamp)\n--\n\n"),
    noargs_method<get_signal_identifiers>("get_signal_identifiers",
                                          "get_signal_identifiers($self)\n--\n\n"),
    noargs_method<get_variables>("get_variables", "get_variables($self)\n--\n\n"),
    noargs_method<get_specification>("get_specification", "get_specification($self)\n--\n\n"),
    noargs_method<get_algorithm>("get_algorithm", "get_algorithm($self)\n--\n\n"),
    noargs_method<get_semantics>("get_semantics", "get_semantics($self)\n--\n\n"),
    noargs_method<get_synchronization_strategy>("get_synchronization_strategy",
                                                SYNCHRONIZATION_STRATEGY_DOC),
    noargs_method<get_signal_interpolation>("get_signal_interpolation",
                                            "get_signal_interpolation($self)\n--\n\n"),
    noargs_method<get_temporal_depth>("get_temporal_depth", "get_temporal_depth($self)\n--\n\n"),
    fastcall_method<update_batch>("update_batch", "update_batch($self, steps)\n--\n\n"),
    noargs_method<reset>("reset", RESET_DOC),
    {nullptr, nullptr, 0, nullptr},
};

// Py_tp_new goes through new_through_vectorcall; the construct function is passed separately to
// create_type in MonitorClass::type.
PyType_Slot slots[] = {
    {Py_tp_doc, const_cast<char*>(
                    "Monitor(formula, semantics=\"DelayedQuantitative\", "
                    "algorithm=\"Incremental\", synchronization=None, signal_interpolation=None, "
                    "variables=None, init_signals=None)\n--\n\n")},
    {Py_tp_new, reinterpret_cast<void*>(&new_through_vectorcall)},
    {Py_tp_methods, methods},
    {Py_tp_str, reinterpret_cast<void*>(&unary_entry<str>)},
    {Py_tp_repr, reinterpret_cast<void*>(&unary_entry<repr>)},
    {Py_tp_dealloc, reinterpret_cast<void*>(&dealloc<MonitorClass>)},
    {0, nullptr},
};

// IMMUTABLETYPE stops Python code from setting or deleting attributes on the type.
PyType_Spec spec = {
    "tavrin_python.tavrin_python.Monitor",
    sizeof(Instance<MonitorClass>),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE,
    slots,
};

}  // namespace

PyTypeObject* MonitorClass::type() {
  static PyTypeObject* created = nullptr;
  // The type is made on the first call and reused afterwards; if creation fails, created stays
  // null and the next call tries again.
  if (created == nullptr) created = create_type(spec, &constructor_entry<construct>);
  return created;
}

}  // namespace tavrin_python
