// Construction order of the library's statics across translation units: the string unit's constants
// come first, then the file-system, date and time units, all before any default-priority static of the
// program. Use in a unit's .cpp as `const kxString name KX_STATIC_ORDER(KX_ORDER_DATES)("text");`.
#pragma once

#define KX_ORDER_STRINGS 101
#define KX_ORDER_FILES 102
#define KX_ORDER_DATES 103
#define KX_ORDER_TIMES 104

#define KX_STATIC_ORDER(order) __attribute__((init_priority(order)))
