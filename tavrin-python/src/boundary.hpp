#pragma once

// What every entry point of the module shares: owned references, argument binding and
// conversion, the per-object use counter, the thread binding and the one translation of
// failures into Python exceptions.

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

namespace tavrin_python {

// ---------------------------------------------------------------------------------------------
// References. Rules of use:
// 1. A new reference returned by the C API goes straight into a `Ref` with `Ref::steal`, even
//    when it may be null; the Ref then owns it and drops it when it goes out of scope.
// 2. A borrowed reference that must outlive its lender is kept with `Ref::borrow`, which
//    takes a reference of its own.
// 3. `get()` lends the object for a call; whoever receives it must not drop it.
// 4. `release()` hands the reference on: as an entry point's result, or to a call that steals.
// 5. Objects that live until the process ends (the type objects, the InternalFailure class,
//    the interned keyword names) are plain pointers, created once and never dropped.
class Ref {
 public:
  Ref() noexcept = default;
  static Ref steal(PyObject* object) noexcept { return Ref(object); }
  static Ref borrow(PyObject* object) noexcept {
    Py_XINCREF(object);
    return Ref(object);
  }

  Ref(Ref&& other) noexcept : object_(other.release()) {}
  Ref& operator=(Ref&& other) noexcept {
    Ref old(std::exchange(object_, other.release()));
    return *this;
  }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  ~Ref() { Py_XDECREF(object_); }

  PyObject* get() const noexcept { return object_; }
  PyObject* release() noexcept { return std::exchange(object_, nullptr); }
  explicit operator bool() const noexcept { return object_ != nullptr; }

 private:
  explicit Ref(PyObject* object) noexcept : object_(object) {}
  PyObject* object_ = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Failures. An entry point's body returns a Ref: null means that a Python exception is set.
// A C++ exception escaping the body becomes a Python exception here: `tavrin::InternalFailure`
// (and any other C++ exception) is reported on stderr and raised as `InternalFailure`,
// std::bad_alloc as MemoryError. An `InternalFailure` raised by Python code that the body
// called back is reported with its traceback and raised anew as an internal failure.

// Turns the exception being handled into a Python exception; call only inside a catch block.
void raise_current_failure() noexcept;
// Passes `result` through; when it is null and Python code raised InternalFailure, reports
// that and raises it anew as this call's internal failure.
PyObject* finish_call(PyObject* result) noexcept;
// Whether the pending Python exception is an InternalFailure, which no conversion may replace
// with an error of its own.
bool internal_failure_pending() noexcept;

template <class Body>
PyObject* translate_failures(Body&& body) noexcept {
  try {
    PyObject* result = body().release();
    return result != nullptr ? result : finish_call(nullptr);
  } catch (...) {
    raise_current_failure();
    return nullptr;
  }
}

// Entry-point adapters: each wraps a body in the failure translation, with the C signature
// that the interpreter calls.
using FastcallBody = Ref (*)(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                             PyObject* kwnames);
using UnaryBody = Ref (*)(PyObject* self);

template <FastcallBody body>
PyObject* fastcall_entry(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames) noexcept {
  return translate_failures([&] { return body(self, args, nargs, kwnames); });
}

// For METH_NOARGS methods, which the interpreter calls with an unused second argument.
template <UnaryBody body>
PyObject* noargs_entry(PyObject* self, PyObject*) noexcept {
  return translate_failures([&] { return body(self); });
}

// For tp_str and tp_repr.
template <UnaryBody body>
PyObject* unary_entry(PyObject* self) noexcept {
  return translate_failures([&] { return body(self); });
}

// For the getter of a read-only property.
template <UnaryBody body>
PyObject* getter_entry(PyObject* self, void*) noexcept {
  return translate_failures([&] { return body(self); });
}

// A class's constructor, reached through the type's vectorcall slot.
template <FastcallBody body>
PyObject* constructor_entry(PyObject* type, PyObject* const* args, std::size_t nargsf,
                            PyObject* kwnames) noexcept {
  return translate_failures([&] { return body(type, args, PyVectorcall_NARGS(nargsf), kwnames); });
}

// tp_new of a class whose constructor is its vectorcall, so that `Class.__new__(Class, ...)`
// binds its arguments exactly like `Class(...)`.
PyObject* new_through_vectorcall(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept;

template <FastcallBody body>
PyMethodDef fastcall_method(const char* name, const char* doc, int extra_flags = 0) {
  return {name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&fastcall_entry<body>)),
          METH_FASTCALL | METH_KEYWORDS | extra_flags, doc};
}

template <UnaryBody body>
PyMethodDef noargs_method(const char* name, const char* doc, int extra_flags = 0) {
  return {name, &noargs_entry<body>, METH_NOARGS | extra_flags, doc};
}

// ---------------------------------------------------------------------------------------------
// Conversions. Each returns nothing with a Python exception set when it fails.

// A str or str subclass as UTF-8, valid while the object lives.
std::optional<std::string_view> to_text(PyObject* object);
// An exact float directly; any other object through the interpreter's float conversion.
inline std::optional<double> to_double(PyObject* object) {
  if (PyFloat_CheckExact(object)) return PyFloat_AS_DOUBLE(object);
  const double value = PyFloat_AsDouble(object);
  if (value == -1.0 && PyErr_Occurred()) return std::nullopt;
  return value;
}
// Sets "'{type}' object is not an instance of '{expected}'", or the form for None.
void raise_not_an_instance(PyObject* object, const char* expected);
// Replaces a pending TypeError with "argument '{parameter}': {message}", the first error
// becoming the cause; any other pending exception is left as it is.
void wrap_argument_error(const char* parameter);
// A new str from UTF-8 text; the module's texts are valid UTF-8, so a stray byte is only
// replaced, never a reason to fail.
Ref new_text(std::string_view text);

// ---------------------------------------------------------------------------------------------
// Use of an object by a call, and its thread.

enum class Access { read, modify };

// 0: not in use; n > 0: n reading calls; -1: one modifying call.
using UseCounter = std::atomic<std::intptr_t>;

// One object taken for use by one call; given back when the guard is destroyed.
class UseGuard {
 public:
  // Refuses with RuntimeError "Already mutably borrowed" or "Already borrowed".
  static std::optional<UseGuard> take(UseCounter& counter, Access access);

  UseGuard(UseGuard&& other) noexcept
      : counter_(std::exchange(other.counter_, nullptr)), access_(other.access_) {}
  UseGuard& operator=(UseGuard&&) = delete;
  ~UseGuard();

 private:
  UseGuard(UseCounter& counter, Access access) noexcept : counter_(&counter), access_(access) {}
  UseCounter* counter_;
  Access access_;
};

// Identifies a thread for the life of the process; unlike a thread id it is never reused.
std::uint64_t current_thread_serial() noexcept;
// Fails with "{type_name} is unsendable, but sent to another thread".
[[noreturn]] void fail_sent_to_another_thread(const char* type_name);
// Fails as above on a thread other than `owner`.
inline void check_thread(std::uint64_t owner, const char* type_name) {
  if (owner != current_thread_serial()) fail_sent_to_another_thread(type_name);
}
// Reports "{type_name} is unsendable, but is being dropped on another thread" as unraisable.
void report_dropped_on_other_thread(PyTypeObject* type, const char* type_name) noexcept;

// ---------------------------------------------------------------------------------------------
// Argument binding over METH_FASTCALL | METH_KEYWORDS.

// The parameters of one function or method: every one accepted by position or by keyword,
// the first `required` ones required.
template <std::size_t N>
struct Signature {
  const char* call_name;  // "Formula.gt()": the name in every refusal text
  std::array<const char*, N> names;
  std::size_t required = N;
  // Interned on first use and kept: call sites usually pass these very objects as keywords.
  std::array<PyObject*, N> keywords{};
};

// Fills `out` with borrowed arguments, null for one not given; false with TypeError set
// when the call does not fit the parameters.
bool bind_arguments(const char* call_name, const char* const* names, PyObject** keywords,
                    std::size_t count, std::size_t required, PyObject* const* args,
                    Py_ssize_t nargs, PyObject* kwnames, PyObject** out);

template <class Class>
class Taken;

template <class Class>
std::optional<Taken<Class>> take(PyObject* object, Access access);

// The bound arguments of one call, converted one by one; a conversion failure that is a
// TypeError is reported under the parameter's name.
template <std::size_t N>
class Arguments {
 public:
  explicit Arguments(Signature<N>& signature) noexcept : signature_(signature) {}

  bool bind(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    // Calls in a sample loop give every argument by position: nothing to match or refuse.
    if (kwnames == nullptr && static_cast<std::size_t>(nargs) == N) {
      std::copy_n(args, N, values_.begin());
      return true;
    }
    return bind_arguments(signature_.call_name, signature_.names.data(), signature_.keywords.data(),
                          N, signature_.required, args, nargs, kwnames, values_.data());
  }

  // Borrowed; null when an optional parameter was not given.
  PyObject* operator[](std::size_t i) const noexcept { return values_[i]; }

  std::optional<std::string_view> text(std::size_t i) const {
    return named(i, to_text(values_[i]));
  }
  std::optional<double> number(std::size_t i) const { return named(i, to_double(values_[i])); }
  template <class Class>
  std::optional<Taken<Class>> instance(std::size_t i, Access access) const {
    return named(i, take<Class>(values_[i], access));
  }
  // Any other conversion: `convert(object)` returns an optional, empty with an error set.
  template <class Conversion>
  auto converted(std::size_t i, Conversion&& convert) const {
    return named(i, convert(values_[i]));
  }
  // The result of a conversion of argument i made by the caller, its failure named.
  template <class T>
  std::optional<T> named(std::size_t i, std::optional<T> converted) const {
    if (!converted) wrap_argument_error(signature_.names[i]);
    return converted;
  }

 private:
  Signature<N>& signature_;
  std::array<PyObject*, N> values_{};
};

// ---------------------------------------------------------------------------------------------
// Objects of the module's classes. A class is described by a traits struct:
//   using Contents = ...;                      // the C++ value the object holds
//   static constexpr const char* name;         // the class name in type errors
//   static constexpr const char* unsendable;   // the type name in thread texts, or nullptr
//                                              // for objects usable on any thread
//   static PyTypeObject* type();               // created on first use; null with an error set

template <class Class>
struct Instance {
  PyObject_HEAD UseCounter use;
  std::uint64_t thread;
  // Constructed in place after the interpreter allocates the object, destroyed before it
  // frees it.
  union {
    typename Class::Contents contents;
  };
};

template <class Class>
Instance<Class>* instance_of(PyObject* object) noexcept {
  return reinterpret_cast<Instance<Class>*>(object);
}

// The memory of one object of the class, taken before the work whose result the object is to
// hold, so that once that work has changed anything, making the object cannot fail.
template <class Class>
class Reserved {
 public:
  // Holds no memory, with a Python exception set, when the type or the memory cannot be had.
  Reserved() noexcept : type_(Class::type()) {
    if (type_ == nullptr) return;
    // No class of the module takes part in garbage collection, so an object is plain memory
    // with its header set: what tp_alloc does, less clearing memory that is written next.
    memory_ = PyObject_Malloc(static_cast<std::size_t>(type_->tp_basicsize));
    if (memory_ == nullptr) PyErr_NoMemory();
  }
  Reserved(const Reserved&) = delete;
  Reserved& operator=(const Reserved&) = delete;
  ~Reserved() {
    // Filled, as it nearly always is: the test spares a call into the allocator.
    if (memory_ != nullptr) PyObject_Free(memory_);
  }

  explicit operator bool() const noexcept { return memory_ != nullptr; }

  // The object, once only, its contents made in place from `arguments`; an unsendable one is
  // bound to the current thread.
  template <class... Arguments>
  Ref fill(Arguments&&... arguments) noexcept {
    using Contents = typename Class::Contents;
    // Nothing may fail between the allocation and the contents, which dealloc destroys.
    static_assert(std::is_nothrow_constructible_v<Contents, Arguments&&...>);
    Ref object =
        Ref::steal(PyObject_Init(static_cast<PyObject*>(std::exchange(memory_, nullptr)), type_));
    Instance<Class>* instance = instance_of<Class>(object.get());
    new (&instance->use) UseCounter(0);
    instance->thread = Class::unsendable != nullptr ? current_thread_serial() : 0;
    // Placement new rather than construct_at, so that a converting constructor of the
    // contents builds them where they stay, without a temporary to move from.
    ::new (static_cast<void*>(&instance->contents)) Contents(std::forward<Arguments>(arguments)...);
    return object;
  }

 private:
  PyTypeObject* type_;
  void* memory_ = nullptr;
};

// A new object of the class whose contents are made in place from `arguments`.
template <class Class, class... Arguments>
Ref create(Arguments&&... arguments) {
  Reserved<Class> memory;
  if (!memory) return {};
  return memory.fill(std::forward<Arguments>(arguments)...);
}

// An unsendable object dropped on a foreign thread is reported, and its contents are
// released all the same: nothing can reach them any more, and the interpreter lock keeps the
// one thing they share with their own thread, a variable table's holder count, from being
// changed by two threads at once.
template <class Class>
void dealloc(PyObject* object) noexcept {
  Instance<Class>* instance = instance_of<Class>(object);
  PyTypeObject* type = Py_TYPE(object);
  if constexpr (Class::unsendable != nullptr) {
    if (instance->thread != current_thread_serial()) {
      report_dropped_on_other_thread(type, Class::unsendable);
    }
  }
  std::destroy_at(&instance->contents);
  type->tp_free(object);
  // Every object of a heap type holds a reference to its type.
  Ref type_reference = Ref::steal(reinterpret_cast<PyObject*>(type));
}

// Lets other Python threads run while the library works on data that no Python object
// reaches; the interpreter lock is taken back when the guard ends, by return or exception.
class WithoutInterpreterLock {
 public:
  WithoutInterpreterLock() noexcept : state_(PyEval_SaveThread()) {}
  WithoutInterpreterLock(const WithoutInterpreterLock&) = delete;
  WithoutInterpreterLock& operator=(const WithoutInterpreterLock&) = delete;
  ~WithoutInterpreterLock() { PyEval_RestoreThread(state_); }

 private:
  PyThreadState* state_;
};

// An object of the class taken for use by the current call.
template <class Class>
class Taken {
 public:
  Taken(Instance<Class>* instance, UseGuard&& use) noexcept
      : instance_(instance), use_(std::move(use)) {}

  typename Class::Contents& contents() const noexcept { return instance_->contents; }

 private:
  Instance<Class>* instance_;
  UseGuard use_;
};

// Checks that `object` is of the class (TypeError), that an unsendable object is on its own
// thread (internal failure), then takes it for `access` (RuntimeError when refused).
template <class Class>
std::optional<Taken<Class>> take(PyObject* object, Access access) {
  PyTypeObject* type = Class::type();
  if (type == nullptr) return std::nullopt;
  if (!PyObject_TypeCheck(object, type)) {
    raise_not_an_instance(object, Class::name);
    return std::nullopt;
  }
  Instance<Class>* instance = instance_of<Class>(object);
  if constexpr (Class::unsendable != nullptr) check_thread(instance->thread, Class::unsendable);
  std::optional<UseGuard> use = UseGuard::take(instance->use, access);
  if (!use) return std::nullopt;
  return std::optional<Taken<Class>>(std::in_place, instance, std::move(*use));
}

// Creates a type from its PyType_Spec; for a class with a constructor, `vectorcall` is
// installed as the way it is called.
PyTypeObject* create_type(PyType_Spec& spec, vectorcallfunc vectorcall = nullptr);

}  // namespace tavrin_python
