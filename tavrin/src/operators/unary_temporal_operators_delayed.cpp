/*
 * Defines the delayed form's F and G instances for every value kind.
 */
#include "operators/unary_temporal_operators_impl.hpp"

namespace tavrin {

// The empty keyword turns the header's extern declarations into definitions.
TAVRIN_DELAYED_FORM(TAVRIN_UNARY_TEMPORAL_INSTANCE, )

}  // namespace tavrin
