#pragma once

// The value kinds and evaluation forms every operator is built for, as one list. Each operator
// header expands it into its `extern template` declarations, and each form's own source file
// expands that form's part into the definitions, so the forms compile apart and in parallel.
// INSTANCE(KEYWORD, Y, EAGER, ROSI) names one instance; KEYWORD is `extern` or empty.
#define TAVRIN_FORM(INSTANCE, KEYWORD, EAGER, ROSI) \
  INSTANCE(KEYWORD, double, EAGER, ROSI)            \
  INSTANCE(KEYWORD, bool, EAGER, ROSI)              \
  INSTANCE(KEYWORD, RobustnessInterval, EAGER, ROSI)

#define TAVRIN_DELAYED_FORM(INSTANCE, KEYWORD) TAVRIN_FORM(INSTANCE, KEYWORD, false, false)
#define TAVRIN_EAGER_FORM(INSTANCE, KEYWORD) TAVRIN_FORM(INSTANCE, KEYWORD, true, false)
#define TAVRIN_ROSI_FORM(INSTANCE, KEYWORD) TAVRIN_FORM(INSTANCE, KEYWORD, false, true)

#define TAVRIN_EVERY_FORM(INSTANCE, KEYWORD) \
  TAVRIN_DELAYED_FORM(INSTANCE, KEYWORD)     \
  TAVRIN_EAGER_FORM(INSTANCE, KEYWORD)       \
  TAVRIN_ROSI_FORM(INSTANCE, KEYWORD)
