// The merchant's entry path: "params show" prints the parameter set in force with its secrets
// masked; "params set NAME=VALUE ..." checks every value by its parameter's rules and stores the
// whole set through the parameter store, only while no instance of the program runs.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "app/ServiceSettings.h"

// arguments: what follows "params". Returns the exit status (0 done, 1 refused, 2 usage).
int RunParamsCommand(const std::vector<std::string>& arguments, const ServiceSettings& settings,
                     std::ostream& out, std::ostream& err);
