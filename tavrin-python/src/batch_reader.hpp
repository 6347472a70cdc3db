#pragma once

#include <optional>
#include <vector>

#include "boundary.hpp"
#include "name_cache.hpp"
#include "step.hpp"

namespace tavrin_python {

// The input steps of a batch, in the order given: a dict {signal: iterable of (value,
// timestamp)} or an iterable of (signal, value, timestamp) tuples. Signal names go through
// `names`. Empty with a Python exception set when the batch is malformed or Python code that
// reading it ran raised, a signal handler among it; a timestamp that is no duration and a
// dictionary changed while read are internal failures. Nothing else is touched, so a failed batch
// changes no monitor.
std::optional<std::vector<tavrin::Step<double>>> read_batch(PyObject* steps, NameCache& names);

}  // namespace tavrin_python
