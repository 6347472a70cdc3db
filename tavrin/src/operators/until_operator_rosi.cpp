/*
 * Expands the until operator's implementation through TAVRIN_ROSI_FORM, passing
 * TAVRIN_UNTIL_INSTANCE and an empty second argument.
 */
#include "operators/until_operator_impl.hpp"

namespace tavrin {

TAVRIN_ROSI_FORM(TAVRIN_UNTIL_INSTANCE, )

}  // namespace tavrin
