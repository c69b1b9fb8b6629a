// The merchant's entry path: "params show" prints the parameter set in force as a table with its
// secrets masked (or the log's dump with "--dump"); "params check" tells whether it is configured;
// "params set NAME=VALUE ..." checks every value by its parameter's rules and stores the whole set
// through the parameter store, only while no instance of the program runs. Show and check never
// write; a value given as "-" is read from standard input, so that no secret reaches a command line.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "app/ServiceSettings.h"

// arguments: what follows "params". Each value "-" takes the next line of `in` (typed unseen when
// `in` is the terminal). Returns the exit status (0 done, 1 refused, 2 usage, 3 not configured).
int RunParamsCommand(const std::vector<std::string>& arguments, const ServiceSettings& settings, std::istream& in,
                     std::ostream& out, std::ostream& err);
