#include "monitor_output_class.hpp"

#include <cstddef>
#include <string>
#include <utility>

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

// A new (first, second) tuple. Callers make `second` only once `first` is made, so that no
// interpreter call runs with an error pending; nothing, with the error set, when `second`
// could not be made.
Ref pair(Ref first, Ref second) {
  if (!second) return {};
  Ref tuple = Ref::steal(PyTuple_New(2));
  if (!tuple) return {};
  PyTuple_SET_ITEM(tuple.get(), 0, first.release());
  PyTuple_SET_ITEM(tuple.get(), 1, second.release());
  return tuple;
}

Ref value_object(const RobustnessInterval& value) {
  Ref lower = new_float(value.lo);
  if (!lower) return {};
  return pair(std::move(lower), new_float(value.hi));
}

// Calls `read(result)` on the held result, whatever its value kind.
template <class Read>
Ref read_result(PyObject* self, Read&& read) {
  const auto output = take<MonitorOutputClass>(self, Access::read);
  if (!output) return {};
  return std::visit(read, output->contents());
}

// A new list of `make(item)` for each of the `count` items that `for_each(visit)` passes to
// `visit` in turn, stopping when a visit returns false.
template <class ForEach, class Make>
Ref list_of(std::size_t count, ForEach&& for_each, Make&& make) {
  Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(count)));
  if (!list) return {};
  Py_ssize_t i = 0;
  const bool made = for_each([&](const auto& item) {
    Ref made_item = make(item);
    if (!made_item) return false;
    PyList_SET_ITEM(list.get(), i++, made_item.release());
    return true;
  });
  if (!made) return {};
  return list;
}

// A new list of `make(item)` for each of `items`, any sized range.
template <class Items, class Make>
Ref list_of(const Items& items, Make&& make) {
  const auto for_each = [&](auto&& visit) {
    for (const auto& item : items) {
      if (!visit(item)) return false;
    }
    return true;
  };
  return list_of(items.size(), for_each, make);
}

// A key of the dicts that to_dict makes, interned on first use and kept for the life of the
// process: a large result makes millions of dicts, and each would otherwise make its keys.
class Key {
 public:
  explicit constexpr Key(const char* text) : text_(text) {}
  // Nothing, with the error set, when the key could not be made.
  PyObject* get() {
    if (object_ == nullptr) object_ = PyUnicode_InternFromString(text_);
    return object_;
  }

 private:
  const char* text_;
  PyObject* object_ = nullptr;
};

Key timestamp_key("timestamp");
Key value_key("value");
Key sync_step_signal_key("sync_step_signal");
Key sync_step_timestamp_key("sync_step_timestamp");
Key sync_step_value_key("sync_step_value");
Key outputs_key("outputs");
Key input_signal_key("input_signal");
Key input_timestamp_key("input_timestamp");
Key input_value_key("input_value");
Key evaluations_key("evaluations");

// Sets `key` to a value made just before; false when making or setting it failed. Chained
// with &&, each value is made only once every earlier one is in place, so no interpreter call
// runs with an exception pending.
bool set_item(PyObject* dict, Key& key, Ref value) {
  if (!value) return false;
  PyObject* made_key = key.get();
  return made_key != nullptr && PyDict_SetItem(dict, made_key, value.get()) == 0;
}

template <class Y>
Ref output_dict(const tavrin::RawOutput<Y>& output) {
  Ref dict = Ref::steal(PyDict_New());
  if (!dict || !set_item(dict.get(), timestamp_key, seconds(output.timestamp)) ||
      !set_item(dict.get(), value_key, value_object(output.value))) {
    return {};
  }
  return dict;
}

// The str of a signal name. A batch's steps name few signals, so the str made last serves
// every following step of the same name.
class SignalTexts {
 public:
  Ref get(tavrin::Name name) {
    if (!last_ || !tavrin::same_copy(name, last_name_)) {
      Ref made = new_text(name.view());
      if (!made) return {};
      last_ = std::move(made);
      last_name_ = name;
    }
    return Ref::borrow(last_.get());
  }

 private:
  Ref last_;
  tavrin::Name last_name_;
};

template <class Y>
Ref evaluation_dict(const tavrin::SyncStepResult<Y>& evaluation, SignalTexts& signals) {
  const Step<double>& step = evaluation.sync_step;
  Ref dict = Ref::steal(PyDict_New());
  if (!dict || !set_item(dict.get(), sync_step_signal_key, signals.get(step.signal)) ||
      !set_item(dict.get(), sync_step_timestamp_key, seconds(step.timestamp)) ||
      !set_item(dict.get(), sync_step_value_key, new_float(step.value)) ||
      !set_item(dict.get(), outputs_key, list_of(evaluation.outputs, output_dict<Y>))) {
    return {};
  }
  return dict;
}

Ref to_dict(PyObject* self) {
  return read_result(self, [](const auto& result) {
    const auto& input = result.input;
    SignalTexts signals;
    Ref dict = Ref::steal(PyDict_New());
    if (!dict ||
        !set_item(dict.get(), input_signal_key, input ? new_text(input->signal.view()) : none()) ||
        !set_item(dict.get(), input_timestamp_key, input ? seconds(input->timestamp) : none()) ||
        !set_item(dict.get(), input_value_key, input ? new_float(input->value) : none()) ||
        !set_item(dict.get(), evaluations_key,
                  list_of(result.evaluations, [&](const auto& evaluation) {
                    return evaluation_dict(evaluation, signals);
                  }))) {
      return Ref();
    }
    return dict;
  });
}

// A field of the input step, or None for an empty batch.
template <class Field>
Ref input_field(PyObject* self, Field&& field) {
  return read_result(
      self, [&](const auto& result) { return result.input ? field(*result.input) : none(); });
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

template <class Y>
Ref verdict_pair(const tavrin::RawOutput<Y>& verdict) {
  Ref time = seconds(verdict.timestamp);
  if (!time) return {};
  return pair(std::move(time), value_object(verdict.value));
}

Ref verdicts(PyObject* self) {
  return read_result(self, [](const auto& result) {
    const tavrin::Verdicts chosen(result);
    return list_of(
        chosen.size(), [&](auto&& visit) { return chosen.for_each(visit); },
        [](const auto& verdict) { return verdict_pair(verdict); });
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
