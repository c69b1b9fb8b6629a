// The configuration check against a fresh default set.
#include "app/ConfigurationCheck.h"

// Builds a default set and compares: equal values and version mean NotSet, another version means
// VersionProblem even with equal values, and anything else is Configured.
ConfigurationState CheckParamConfiguration(const CParamSettings& current)
{
    CParamSettings defaults;
    defaults.SetDefaults();
    if (current.GetParams().IsEqual(defaults.GetParams()) && current.GetVersion() == defaults.GetVersion()) {
        return ConfigurationState::NotSet;
    }
    if (current.GetVersion() != defaults.GetVersion()) return ConfigurationState::VersionProblem;
    return ConfigurationState::Configured;
}
