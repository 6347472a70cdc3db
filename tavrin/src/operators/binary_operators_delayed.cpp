/*
 * Compiles the binary operator's members for the delayed evaluation form.
 */
#include "operators/binary_operators_impl.hpp"

namespace tavrin {

// Expands the instances of the delayed form, from the shared header.
TAVRIN_DELAYED_FORM(TAVRIN_BINARY_OPERATOR_INSTANCE, )

}  // namespace tavrin
