/*
 * Explicitly instantiates the unary temporal operator templates for the RoSI evaluation form.
 */
#include "operators/unary_temporal_operators_impl.hpp"

namespace tavrin {

TAVRIN_ROSI_FORM(TAVRIN_UNARY_TEMPORAL_INSTANCE, )

}  // namespace tavrin
