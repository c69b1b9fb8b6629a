// Whether a merchant parameter set was ever configured: a set equal to the defaults was not, and a
// set of another version cannot be read. The traffic view and the params subcommand ask the same.
#pragma once

#include "core/ParamSettings.h"

enum class ConfigurationState { Configured, NotSet, VersionProblem };

ConfigurationState CheckParamConfiguration(const CParamSettings& current);
