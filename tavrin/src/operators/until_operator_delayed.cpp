/*
 * Defines the delayed-form Until instances that the header declares extern, compiling their
 * members once.
 */
#include "operators/until_operator_impl.hpp"

namespace tavrin {

TAVRIN_DELAYED_FORM(TAVRIN_UNTIL_INSTANCE, )

}  // namespace tavrin
