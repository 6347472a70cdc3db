/*
 * Compiles the binary operator's members for the eager evaluation form, together with
 * settle_eager_watermark, which update calls only in this form.
 */
#include "operators/binary_operators_impl.hpp"

namespace tavrin {

// Besides the form's members, settle_eager_watermark is a header template, so it is instantiated
// explicitly here for double, bool and RobustnessInterval steps.
TAVRIN_EAGER_FORM(TAVRIN_BINARY_OPERATOR_INSTANCE, )

template void settle_eager_watermark(std::vector<Step<double>>&, std::size_t,
                                     std::optional<Duration>, std::optional<Duration>&,
                                     Ring<Duration>&);
template void settle_eager_watermark(std::vector<Step<bool>>&, std::size_t, std::optional<Duration>,
                                     std::optional<Duration>&, Ring<Duration>&);
template void settle_eager_watermark(std::vector<Step<RobustnessInterval>>&, std::size_t,
                                     std::optional<Duration>, std::optional<Duration>&,
                                     Ring<Duration>&);

}  // namespace tavrin
