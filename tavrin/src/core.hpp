#pragma once

// The core model: time values, text forms, value kinds and the operator interface.
#include "duration.hpp"
#include "internal_failure.hpp"
#include "interner.hpp"
#include "operator_interface.hpp"
#include "robustness.hpp"
#include "step.hpp"
#include "text_forms.hpp"
#include "unicode.hpp"
#include "variables.hpp"
