/*
 * Compiles the binary operator's members for the RoSI evaluation form.
 */
#include "operators/binary_operators_impl.hpp"

namespace tavrin {

TAVRIN_ROSI_FORM(TAVRIN_BINARY_OPERATOR_INSTANCE, )

}  // namespace tavrin
