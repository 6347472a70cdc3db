#include "batch_reader.hpp"

#include "dict_entries.hpp"
#include "duration.hpp"

namespace tavrin_python {

namespace {

using Steps = std::vector<tavrin::Step<double>>;

constexpr char BATCH_SHAPE[] =
    "Batch must be a dict of {signal: [(value, timestamp), ..]} or an iterable of "
    "(signal, value, timestamp) tuples";

// Reading a long batch takes seconds, all in C: every so many items the reader runs the
// handlers of pending signals, so that Ctrl-C ends the read, and the batch with it, at once.
class SignalCheck {
 public:
  // False with the handler's exception set.
  bool passed() {
    if (++items_ % INTERVAL != 0) return true;
    return PyErr_CheckSignals() == 0;
  }

 private:
  // A few microseconds of reading: the check is lost in it, and an interrupt is not kept
  // waiting.
  static constexpr std::size_t INTERVAL = 1024;
  std::size_t items_ = 0;
};

bool refuse(const char* message) {
  PyErr_SetString(PyExc_ValueError, message);
  return false;
}

// Reads `value` and `timestamp` and appends the step of `signal`. Inline, like the readers
// below: they run once per item, and a call each costs as much as their own work.
inline bool append_step(tavrin::Name signal, PyObject* value, PyObject* timestamp, Steps& out) {
  const auto number = to_double(value);
  if (!number) return false;
  const auto seconds = to_double(timestamp);
  if (!seconds) return false;
  out.push_back({signal, *number, tavrin::duration_from_secs(*seconds)});
  return true;
}

// (signal, value, timestamp)
inline bool read_signal_step(PyObject* item, NameCache& names, Steps& out) {
  if (!PyTuple_Check(item) || PyTuple_GET_SIZE(item) != 3) {
    return refuse("Each step must be a tuple of (signal, value, timestamp)");
  }
  const auto signal = names.lookup(PyTuple_GET_ITEM(item, 0));
  if (!signal) return false;
  return append_step(*signal, PyTuple_GET_ITEM(item, 1), PyTuple_GET_ITEM(item, 2), out);
}

// (value, timestamp) of a signal given by the dictionary key
bool read_value_step(tavrin::Name signal, PyObject* item, Steps& out) {
  if (!PyTuple_Check(item) || PyTuple_GET_SIZE(item) != 2) {
    return refuse("Each step must be a (value, timestamp)");
  }
  return append_step(signal, PyTuple_GET_ITEM(item, 0), PyTuple_GET_ITEM(item, 1), out);
}

// Reads every item of `iterable` with `read(item)`; an error raised by the iteration itself
// passes unchanged.
template <class Read>
bool read_items(PyObject* iterator, SignalCheck& signals, Read&& read) {
  while (true) {
    const Ref item = Ref::steal(PyIter_Next(iterator));
    if (!item) return !PyErr_Occurred();
    if (!read(item.get()) || !signals.passed()) return false;
  }
}

bool read_dict(PyObject* dict, NameCache& names, SignalCheck& signals, Steps& out) {
  return for_each_entry(dict, [&](PyObject* key, PyObject* values) {
    if (!PyUnicode_Check(key)) return refuse("Signal names must be strings");
    const auto signal = names.lookup(key);
    if (!signal) return false;
    const Ref iterator = Ref::steal(PyObject_GetIter(values));
    if (!iterator) return false;
    return read_items(iterator.get(), signals,
                      [&](PyObject* item) { return read_value_step(*signal, item, out); });
  });
}

// A list is read by index, which is exactly what its iterator does (a list that Python code
// changes meanwhile is read as it stands at each index), without making the iterator.
bool read_list(PyObject* list, NameCache& names, SignalCheck& signals, Steps& out) {
  out.reserve(static_cast<std::size_t>(PyList_GET_SIZE(list)));
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list); ++i) {
    const Ref item = Ref::borrow(PyList_GET_ITEM(list, i));
    if (!read_signal_step(item.get(), names, out) || !signals.passed()) return false;
  }
  return true;
}

bool read_iterable(PyObject* iterable, NameCache& names, SignalCheck& signals, Steps& out) {
  const Ref iterator = Ref::steal(PyObject_GetIter(iterable));
  if (!iterator) {
    if (!internal_failure_pending()) {
      PyErr_Clear();
      refuse(BATCH_SHAPE);
    }
    return false;
  }
  return read_items(iterator.get(), signals,
                    [&](PyObject* item) { return read_signal_step(item, names, out); });
}

}  // namespace

std::optional<Steps> read_batch(PyObject* steps, NameCache& names) {
  Steps out;
  SignalCheck signals;
  bool read = false;
  if (PyDict_Check(steps)) {
    read = read_dict(steps, names, signals, out);
  } else if (PyList_CheckExact(steps)) {
    read = read_list(steps, names, signals, out);
  } else {
    read = read_iterable(steps, names, signals, out);
  }
  if (!read) return std::nullopt;
  return out;
}

}  // namespace tavrin_python
