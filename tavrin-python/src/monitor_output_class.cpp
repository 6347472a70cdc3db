#include "monitor_output_class.hpp"

#include <cstddef>
#include <optional>
#include <string>

#include "duration.hpp"

namespace tavrin_python {

namespace {

using tavrin::RobustnessInterval;
using tavrin::Step;

Ref none() { return Ref::borrow(Py_None); }

Ref new_float(double value) { return Ref::steal(PyFloat_FromDouble(value)); }

Ref seconds(tavrin::Duration time) { return new_float(tavrin::to_secs(time)); }

// An output value as Python sees it: a bool, a float, or a (lower, upper) tuple.
Ref value_object(bool value) { return Ref::borrow(value ? Py_True : Py_False); }

Ref value_object(double value) { return new_float(value); }

// A new (first, second) tuple, or nothing with an error set when either is missing.
Ref pair(Ref first, Ref second) {
  if (!first || !second) return {};
  Ref tuple = Ref::steal(PyTuple_New(2));
  if (!tuple) return {};
  PyTuple_SET_ITEM(tuple.get(), 0, first.release());
  PyTuple_SET_ITEM(tuple.get(), 1, second.release());
  return tuple;
}

Ref value_object(const RobustnessInterval& value) {
  return pair(new_float(value.lo), new_float(value.hi));
}

// Calls `read(result)` on the held result, whatever its value kind.
template <class Read>
Ref read_result(PyObject* self, Read&& read) {
  const auto output = take<MonitorOutputClass>(self, Access::read);
  if (!output) return {};
  return std::visit(read, output->contents());
}

// A new list of `make(item)` for each of `items`, any sized range.
template <class Items, class Make>
Ref list_of(const Items& items, Make&& make) {
  Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(items.size())));
  if (!list) return {};
  Py_ssize_t i = 0;
  for (const auto& item : items) {
    Ref made = make(item);
    if (!made) return {};
    PyList_SET_ITEM(list.get(), i++, made.release());
  }
  return list;
}

// Sets `key` to a value made just before; false when making or setting it failed. Chained
// with &&, each value is made only once every earlier one is in place, so no interpreter call
// runs with an exception pending.
bool set_item(PyObject* dict, const char* key, Ref value) {
  return value && PyDict_SetItemString(dict, key, value.get()) == 0;
}

template <class Y>
Ref output_dict(const Step<Y>& step) {
  Ref dict = Ref::steal(PyDict_New());
  if (!dict || !set_item(dict.get(), "timestamp", seconds(step.timestamp)) ||
      !set_item(dict.get(), "value", value_object(step.value))) {
    return {};
  }
  return dict;
}

template <class Y>
Ref evaluation_dict(const tavrin::SyncStepResult<Y>& evaluation) {
  const Step<double>& step = evaluation.sync_step;
  Ref dict = Ref::steal(PyDict_New());
  if (!dict || !set_item(dict.get(), "sync_step_signal", new_text(step.signal.view())) ||
      !set_item(dict.get(), "sync_step_timestamp", seconds(step.timestamp)) ||
      !set_item(dict.get(), "sync_step_value", new_float(step.value)) ||
      !set_item(dict.get(), "outputs", list_of(evaluation.outputs, output_dict<Y>))) {
    return {};
  }
  return dict;
}

Ref to_dict(PyObject* self) {
  return read_result(self, [](const auto& result) {
    const auto& input = result.input;
    Ref dict = Ref::steal(PyDict_New());
    if (!dict ||
        !set_item(dict.get(), "input_signal", input ? new_text(input->signal.view()) : none()) ||
        !set_item(dict.get(), "input_timestamp", input ? seconds(input->timestamp) : none()) ||
        !set_item(dict.get(), "input_value", input ? new_float(input->value) : none()) ||
        !set_item(dict.get(), "evaluations",
                  list_of(result.evaluations,
                          [](const auto& evaluation) { return evaluation_dict(evaluation); }))) {
      return Ref();
    }
    return dict;
  });
}

// A field of the input step, or None for an empty batch.
template <class Field>
Ref input_field(PyObject* self, Field&& field) {
  return read_result(self, [&](const auto& result) {
    return result.input ? field(*result.input) : none();
  });
}

Ref input_signal(PyObject* self) {
  return input_field(self, [](const Step<double>& step) { return new_text(step.signal.view()); });
}

Ref input_timestamp(PyObject* self) {
  return input_field(self, [](const Step<double>& step) { return seconds(step.timestamp); });
}

Ref input_value(PyObject* self) {
  return input_field(self, [](const Step<double>& step) { return new_float(step.value); });
}

Ref has_verdicts(PyObject* self) {
  return read_result(self, [](const auto& result) {
    for (const auto& evaluation : result.evaluations) {
      if (!evaluation.outputs.empty()) return Ref::borrow(Py_True);
    }
    return Ref::borrow(Py_False);
  });
}

Ref total_raw_outputs(PyObject* self) {
  return read_result(self, [](const auto& result) {
    std::size_t total = 0;
    for (const auto& evaluation : result.evaluations) total += evaluation.outputs.size();
    return Ref::steal(PyLong_FromSize_t(total));
  });
}

Ref is_pending(PyObject* self) {
  return read_result(self, [](const auto& result) {
    return Ref::borrow(result.evaluations.empty() ? Py_True : Py_False);
  });
}

// The output steps of every evaluation, in order, when their times strictly ascend: then they
// are the verdicts themselves, one per timestamp, as an update's result almost always is.
template <class Y>
std::optional<std::size_t> count_if_ascending(const tavrin::MonitorOutput<Y>& result) {
  std::size_t count = 0;
  const Step<Y>* last = nullptr;
  for (const auto& evaluation : result.evaluations) {
    for (const Step<Y>& step : evaluation.outputs) {
      if (last != nullptr && !(last->timestamp < step.timestamp)) return std::nullopt;
      last = &step;
      ++count;
    }
  }
  return count;
}

template <class Y>
Ref verdict_pair(const Step<Y>& verdict) {
  return pair(seconds(verdict.timestamp), value_object(verdict.value));
}

Ref verdicts(PyObject* self) {
  return read_result(self, [](const auto& result) {
    const auto ascending = count_if_ascending(result);
    if (!ascending) return list_of(result.verdicts(), [](const auto& v) { return verdict_pair(v); });
    Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(*ascending)));
    if (!list) return Ref();
    Py_ssize_t i = 0;
    for (const auto& evaluation : result.evaluations) {
      for (const auto& step : evaluation.outputs) {
        Ref made = verdict_pair(step);
        if (!made) return Ref();
        PyList_SET_ITEM(list.get(), i++, made.release());
      }
    }
    return list;
  });
}

Ref str(PyObject* self) {
  return read_result(self, [](const auto& result) { return new_text(result.to_string()); });
}

Ref repr(PyObject* self) {
  return read_result(self, [](const auto& result) { return new_text(result.to_debug_string()); });
}

PyMethodDef methods[] = {
    noargs_method<to_dict>("to_dict", "to_dict($self)\n--\n\n"),
    noargs_method<has_verdicts>("has_verdicts", "has_verdicts($self)\n--\n\n"),
    noargs_method<total_raw_outputs>("total_raw_outputs", "total_raw_outputs($self)\n--\n\n"),
    noargs_method<is_pending>("is_pending", "is_pending($self)\n--\n\n"),
    noargs_method<has_verdicts>("has_outputs",
                                "has_outputs($self)\n--\n\n"
                                "Deprecated: use has_verdicts() instead."),
    noargs_method<total_raw_outputs>("total_outputs",
                                     "total_outputs($self)\n--\n\n"
                                     "Deprecated: use total_raw_outputs() instead."),
    noargs_method<is_pending>("is_empty",
                              "is_empty($self)\n--\n\nDeprecated: use is_pending() instead."),
    noargs_method<verdicts>("verdicts", "verdicts($self)\n--\n\n"),
    noargs_method<verdicts>("finalize",
                            "finalize($self)\n--\n\nDeprecated: use verdicts() instead."),
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef properties[] = {
    {"input_signal", &getter_entry<input_signal>, nullptr,
     "Signal name of the last input step, or `None` for an empty batch.", nullptr},
    {"input_timestamp", &getter_entry<input_timestamp>, nullptr,
     "Timestamp of the last input step, or `None` for an empty batch.", nullptr},
    {"input_value", &getter_entry<input_value>, nullptr,
     "Value of the last input step, or `None` for an empty batch.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot slots[] = {
    {Py_tp_methods, methods},
    {Py_tp_getset, properties},
    {Py_tp_str, reinterpret_cast<void*>(&unary_entry<str>)},
    {Py_tp_repr, reinterpret_cast<void*>(&unary_entry<repr>)},
    {Py_tp_dealloc, reinterpret_cast<void*>(&dealloc<MonitorOutputClass>)},
    {0, nullptr},
};

PyType_Spec spec = {
    "tavrin_python.tavrin_python.MonitorOutput",
    sizeof(Instance<MonitorOutputClass>),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    slots,
};

}  // namespace

PyTypeObject* MonitorOutputClass::type() {
  static PyTypeObject* created = nullptr;
  if (created == nullptr) created = create_type(spec);
  return created;
}

}  // namespace tavrin_python
