/*
 * Connects C++ library code to the Python C API. A C++ exception caught at the boundary becomes a
 * Python exception: MemoryError for bad_alloc, otherwise an InternalFailure, preceded by a
 * diagnostic on the process's stderr. The InternalFailure class is made on first need and is
 * shared by the raising code and internal_failure_pending. finish_call uses that check to show and
 * re-raise an InternalFailure that came out of Python callbacks. The file also binds vectorcall
 * arguments to named parameters with TypeError messages in CPython's wording, and guards an object
 * against overlapping use through a counter of readers and a writer. Finally, it numbers threads
 * so that unsendable objects can detect a change of thread.
 */
#include "boundary.hpp"

#include <cstdio>
#include <exception>
#include <new>
#include <source_location>
#include <string>

#include "internal_failure.hpp"

namespace tavrin_python {

namespace {

constexpr char INTERNAL_FAILURE_DOC[] =
    "Raised when the library code called from Python fails internally.\n"
    "\n"
    "Like SystemExit, it derives from BaseException rather than Exception, so that it\n"
    "typically propagates all the way up and makes the interpreter exit.";

// Created on the first internal failure, kept until the process ends.
PyObject* internal_failure_class = nullptr;

// If creating the class fails, this returns null with that error set, and the next call tries
// again.
PyObject* get_internal_failure_class() noexcept {
  if (internal_failure_class == nullptr) {
    internal_failure_class = PyErr_NewExceptionWithDoc(
        "tavrin_runtime.InternalFailure", INTERNAL_FAILURE_DOC, PyExc_BaseException, nullptr);
  }
  return internal_failure_class;
}

// The diagnostic goes straight to the process's stderr: it must get out even when
// sys.stderr is gone or broken. Without a `function` the failure arose in Python code.
void write_diagnostic(std::string_view message, const char* file, unsigned line,
                      const char* function) noexcept {
  // Native thread id, so the line can be matched to a thread in other tools.
  std::fprintf(stderr, "tavrin_python: internal failure on thread %lu ",
               PyThread_get_thread_native_id());
  if (function != nullptr) {
    std::fprintf(stderr, "at %s:%u in %s", file, line, function);
  } else {
    std::fputs("in Python code called back", stderr);
  }
  // The precision in %.*s prints exactly message.size() bytes, since a string_view need not end in
  // NUL.
  std::fprintf(stderr, ": %.*s\n", static_cast<int>(message.size()), message.data());
}

void raise_internal_failure(PyObject* message) noexcept {
  PyObject* type = get_internal_failure_class();
  // When the class could not be made, the error from that attempt stays set instead, so the call
  // still fails with an exception.
  if (type != nullptr) PyErr_SetObject(type, message);
}

void raise_internal_failure(std::string_view message) noexcept {
  // A null text leaves the MemoryError from decoding set.
  Ref text = new_text(message);
  if (text) raise_internal_failure(text.get());
}

void report_internal_failure(std::string_view message, const std::source_location& where) noexcept {
  // Written before raising, so the diagnostic appears even if raising itself fails.
  write_diagnostic(message, where.file_name(), where.line(), where.function_name());
  raise_internal_failure(message);
}

// Python code that we called raised InternalFailure: show where, then fail this call too.
void resume_internal_failure() noexcept {
  // Taking the exception clears the error indicator. The original is shown, then dropped when
  // raised goes out of scope, and a fresh InternalFailure with the same text takes its place.
  Ref raised = Ref::steal(PyErr_GetRaisedException());
  std::fputs(
      "tavrin_python: Python code called from the library raised InternalFailure; "
      "its traceback follows and the call fails with it.\n",
      stderr);
  // The flush puts this header ahead of the traceback, which PyErr_DisplayException writes through
  // sys.stderr.
  std::fflush(stderr);
  PyErr_DisplayException(raised.get());
  Ref text = Ref::steal(PyObject_Str(raised.get()));
  // If str() of the exception fails, that error stays set and the call fails with it.
  if (!text) return;
  // Python text may hold lone surrogates, which UTF-8 cannot carry: the diagnostic shows
  // them escaped, and the new exception carries the text unchanged.
  Ref shown = Ref::steal(PyUnicode_AsEncodedString(text.get(), "utf-8", "backslashreplace"));
  if (!shown) return;
  write_diagnostic(std::string_view(PyBytes_AS_STRING(shown.get()),
                                    static_cast<std::size_t>(PyBytes_GET_SIZE(shown.get()))),
                   nullptr, 0, nullptr);
  raise_internal_failure(text.get());
}

// Interns the parameter names of a signature the first time they are needed.
bool intern_keywords(const char* const* names, PyObject** keywords, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    // Entries filled by an earlier call are kept, so the array works as a cache. It must start as
    // nulls and live as long as the signature.
    if (keywords[i] != nullptr) continue;
    keywords[i] = PyUnicode_InternFromString(names[i]);
    // On failure, names interned so far stay, and the rest are tried on the next keyword call.
    if (keywords[i] == nullptr) return false;
  }
  return true;
}

// The index of the parameter that `keyword` names, or `count` when none does.
std::size_t find_keyword(PyObject* keyword, PyObject* const* keywords, std::size_t count) {
  // Identity first: a keyword equal to an interned name is often that same object, and a pointer
  // test is cheaper than comparing text.
  for (std::size_t i = 0; i < count; ++i) {
    if (keywords[i] == keyword) return i;
  }
  // Keywords are always str objects, which compare without failing.
  for (std::size_t i = 0; i < count; ++i) {
    if (PyUnicode_Compare(keywords[i], keyword) == 0) return i;
  }
  return count;
}

const char* were(std::size_t count) { return count == 1 ? "was" : "were"; }

void raise_too_many_positional(const char* call_name, std::size_t count, std::size_t required,
                               std::size_t given) {
  // With no optional parameters, the message gives one count, otherwise the range. For count 3,
  // required 1 and given 4 it reads "takes from 1 to 3 positional arguments but 4 were given".
  if (required == count) {
    PyErr_Format(PyExc_TypeError, "%s takes %zu positional arguments but %zu %s given", call_name,
                 count, given, were(given));
  } else {
    PyErr_Format(PyExc_TypeError, "%s takes from %zu to %zu positional arguments but %zu %s given",
                 call_name, required, count, given, were(given));
  }
}

// "'a'", "'a' and 'b'", "'a', 'b', and 'c'".
void raise_missing(const char* call_name, const char* const* names, PyObject* const* given,
                   std::size_t required) {
  std::string list;
  std::size_t missing = 0;
  // Missing ones are counted first because the separators depend on the total. With 3 missing, the
  // first join is ", " and the last is ", and " (listed + 1 equals missing). Only the first
  // `required` slots are checked; the rest are optional.
  for (std::size_t i = 0; i < required; ++i) missing += given[i] == nullptr;
  std::size_t listed = 0;
  for (std::size_t i = 0; i < required; ++i) {
    if (given[i] != nullptr) continue;
    if (listed > 0) list += missing == 2 ? " and " : (listed + 1 == missing ? ", and " : ", ");
    list += '\'';
    list += names[i];
    list += '\'';
    ++listed;
  }
  PyErr_Format(PyExc_TypeError, "%s missing %zu required positional %s: %s", call_name, missing,
               missing == 1 ? "argument" : "arguments", list.c_str());
}

// Identifies threads by serial number: thread ids can be reused after a thread ends.
std::atomic<std::uint64_t> last_thread_serial{0};

}  // namespace

// Must run inside a catch block. The bare throw rethrows the exception being handled, and outside
// one it calls std::terminate. Handlers are tried top to bottom, so the narrower types come first.
// For plain and unknown exceptions, the diagnostic shows this function's own location.
void raise_current_failure() noexcept {
  try {
    throw;
  } catch (const tavrin::InternalFailure& failure) {
    report_internal_failure(failure.message(), failure.where());
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& failure) {
    report_internal_failure(failure.what(), std::source_location::current());
  } catch (...) {
    report_internal_failure("unknown C++ exception", std::source_location::current());
  }
}

PyObject* finish_call(PyObject* result) noexcept {
  // Any other result, null or not, passes through unchanged.
  if (result == nullptr && internal_failure_pending()) resume_internal_failure();
  return result;
}

bool internal_failure_pending() noexcept {
  // Before the class exists, no InternalFailure can have been raised, so the answer is false
  // without reading the error state.
  return internal_failure_class != nullptr && PyErr_ExceptionMatches(internal_failure_class);
}

PyObject* new_through_vectorcall(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept {
  // Lets a type's tp_new reach the vectorcall that create_type stored, so a call through args and
  // kwargs runs the same code.
  return PyVectorcall_Call(reinterpret_cast<PyObject*>(type), args, kwargs);
}

std::optional<std::string_view> to_text(PyObject* object) {
  if (!PyUnicode_Check(object)) {
    raise_not_an_instance(object, "str");
    return std::nullopt;
  }
  Py_ssize_t size = 0;
  // The view points into the str object's cached UTF-8 buffer and is valid only while the object
  // lives. A str holding lone surrogates fails here with UnicodeEncodeError set.
  const char* data = PyUnicode_AsUTF8AndSize(object, &size);
  if (data == nullptr) return std::nullopt;
  return std::string_view(data, static_cast<std::size_t>(size));
}

void raise_not_an_instance(PyObject* object, const char* expected) {
  if (object == Py_None) {
    PyErr_Format(PyExc_TypeError, "'None' is not an instance of '%s'", expected);
    return;
  }
  // If the type's name cannot be read, that error stays set instead of the TypeError.
  Ref type_name = Ref::steal(PyType_GetQualName(Py_TYPE(object)));
  if (!type_name) return;
  PyErr_Format(PyExc_TypeError, "'%U' object is not an instance of '%s'", type_name.get(),
               expected);
}

void wrap_argument_error(const char* parameter) {
  // Only a TypeError is rewritten; any other error keeps its type.
  if (!PyErr_ExceptionMatches(PyExc_TypeError)) return;
  Ref cause = Ref::steal(PyErr_GetRaisedException());
  Ref text = Ref::steal(PyObject_Str(cause.get()));
  if (!text) return;
  // Prefixes the parameter, e.g. "argument 'x': 'int' object is not an instance of 'str'". If any
  // step below fails, the original is dropped and that step's own error stays set.
  Ref message = Ref::steal(PyUnicode_FromFormat("argument '%s': %U", parameter, text.get()));
  if (!message) return;
  Ref wrapped = Ref::steal(PyObject_CallOneArg(PyExc_TypeError, message.get()));
  if (!wrapped) return;
  // PyException_SetCause steals the reference, hence release.
  PyException_SetCause(wrapped.get(), cause.release());
  PyErr_SetRaisedException(wrapped.release());
}

Ref new_text(std::string_view text) {
  // "replace" turns invalid UTF-8 into replacement characters instead of failing. A null Ref means
  // the allocation failed with an error set.
  return Ref::steal(
      PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace"));
}

std::optional<UseGuard> UseGuard::take(UseCounter& counter, Access access) {
  // The counter holds the reader count when positive, -1 while a writer holds it, and 0 when free.
  // A failed compare-exchange reloads seen, so readers retry, and a writer that took it meanwhile
  // is caught by the seen < 0 test. A writer succeeds only from 0: with 2 readers, the exchange
  // sees 2 and fails.
  std::intptr_t seen = counter.load(std::memory_order_relaxed);
  if (access == Access::read) {
    do {
      if (seen < 0) {
        PyErr_SetString(PyExc_RuntimeError, "Already mutably borrowed");
        return std::nullopt;
      }
    } while (!counter.compare_exchange_weak(seen, seen + 1, std::memory_order_acquire,
                                            std::memory_order_relaxed));
  } else {
    seen = 0;
    if (!counter.compare_exchange_strong(seen, -1, std::memory_order_acquire,
                                         std::memory_order_relaxed)) {
      PyErr_SetString(PyExc_RuntimeError, "Already borrowed");
      return std::nullopt;
    }
  }
  return UseGuard(counter, access);
}

UseGuard::~UseGuard() {
  // With a null counter, the guard holds nothing and releases nothing.
  if (counter_ == nullptr) return;
  if (access_ == Access::read) {
    counter_->fetch_sub(1, std::memory_order_release);
  } else {
    // A writer was the only holder, so storing 0 frees the counter.
    counter_->store(0, std::memory_order_release);
  }
}

std::uint64_t current_thread_serial() noexcept {
  // Serials start at 1, so 0 marks a thread not numbered yet. Each thread draws once and keeps its
  // serial. Relaxed order is enough, since only uniqueness matters.
  thread_local std::uint64_t serial = 0;
  if (serial == 0) serial = last_thread_serial.fetch_add(1, std::memory_order_relaxed) + 1;
  return serial;
}

void fail_sent_to_another_thread(const char* type_name) {
  tavrin::fail(std::string(type_name) + " is unsendable, but sent to another thread");
}

void report_dropped_on_other_thread(PyTypeObject* type, const char* type_name) noexcept {
  // Runs while an object is dropped, possibly with an exception already set. That one is set
  // aside, the RuntimeError goes to the unraisable hook, and the set-aside exception is restored.
  Ref pending = Ref::steal(PyErr_GetRaisedException());
  PyErr_Format(PyExc_RuntimeError, "%s is unsendable, but is being dropped on another thread",
               type_name);
  PyErr_WriteUnraisable(reinterpret_cast<PyObject*>(type));
  PyErr_SetRaisedException(pending.release());
}

bool bind_arguments(const char* call_name, const char* const* names, PyObject** keywords,
                    std::size_t count, std::size_t required, PyObject* const* args,
                    Py_ssize_t nargs, PyObject* kwnames, PyObject** out) {
  // Positional values fill out first. Keyword values follow them in args: the k-th name of kwnames
  // has its value at args[nargs + k]. Slots left unset stay null. For names {a, b, c}, required 1
  // and the call f(1, c=3), out ends as {1, null, 3}.
  const auto positional = static_cast<std::size_t>(nargs);
  if (positional > count) {
    raise_too_many_positional(call_name, count, required, positional);
    return false;
  }
  for (std::size_t i = 0; i < positional; ++i) out[i] = args[i];
  for (std::size_t i = positional; i < count; ++i) out[i] = nullptr;

  // Names are interned only when a call first passes a keyword.
  if (kwnames != nullptr && PyTuple_GET_SIZE(kwnames) > 0) {
    if (!intern_keywords(names, keywords, count)) return false;
    const Py_ssize_t keyword_count = PyTuple_GET_SIZE(kwnames);
    for (Py_ssize_t k = 0; k < keyword_count; ++k) {
      PyObject* keyword = PyTuple_GET_ITEM(kwnames, k);
      const std::size_t i = find_keyword(keyword, keywords, count);
      if (i == count) {
        PyErr_Format(PyExc_TypeError, "%s got an unexpected keyword argument '%U'", call_name,
                     keyword);
        return false;
      }
      // A keyword that names a slot already filled, positionally or by an earlier keyword, is
      // refused.
      if (out[i] != nullptr) {
        PyErr_Format(PyExc_TypeError, "%s got multiple values for argument '%s'", call_name,
                     names[i]);
        return false;
      }
      out[i] = args[nargs + k];
    }
  }

  // Only required slots after the positional ones can still be empty; a required parameter given
  // by keyword passes here.
  for (std::size_t i = positional; i < required; ++i) {
    if (out[i] == nullptr) {
      raise_missing(call_name, names, out, required);
      return false;
    }
  }
  return true;
}

PyTypeObject* create_type(PyType_Spec& spec, vectorcallfunc vectorcall) {
  auto* type = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&spec));
  // Setting the vectorcall slot on the created type lets calls to it, and new_through_vectorcall,
  // go straight to `vectorcall`. A failed creation returns null with the error set.
  if (type != nullptr && vectorcall != nullptr) type->tp_vectorcall = vectorcall;
  return type;
}

}  // namespace tavrin_python
