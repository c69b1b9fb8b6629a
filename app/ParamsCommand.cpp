// "params show" and "params set": every value checked by its parameter's type, the whole set
// stored through the store, and only while no instance of the program holds its lock.
#include "app/ParamsCommand.h"

#include <algorithm>
#include <cctype>
#include <ostream>

#include "app/ConfigurationCheck.h"
#include "app/InstanceLock.h"
#include "app/ZorvikView.h"
#include "core/ParamSettingsStore.h"
#include "core/TextHelpers.h"

namespace {

constexpr const char* kUsage =
    "usage: zorvik_server params show\n"
    "       zorvik_server params check   (exit status 0 when the merchant's values are set, 3 when not)\n"
    "       zorvik_server params set NAME=VALUE ...   (NAME: the number or the name, '_' for blanks)\n";

// "terminal_id", "TERMINAL ID" and "1" all name parameter 1; -1 for no parameter.
int FindParameter(const CParamMap& params, std::string name)
{
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return c == '_' ? ' ' : std::toupper(c); });
    for (const auto& [number, param] : params.m_map) {
        if (name == param.m_strName || name == IntToText(number)) return number;
    }
    return -1;
}

// What the parameter's type accepts, for the refusal (the value itself is never echoed).
std::string Rule(const CParamType& type)
{
    const std::string length = FormatText(", %d to %d characters", type.m_nMinLength, type.m_nMaxLength);
    if (type.m_strCode == "NS1") return "digits only" + length;
    if (type.m_strCode == "YN1") return "exactly Y or N";
    if (type.m_strCode == "AN1") return "letters and digits only" + length;
    return "printable characters other than ';'" + length;
}

// Applies every NAME=VALUE to the set; false with the refusal of the first bad one.
bool ApplyAssignments(const std::vector<std::string>& assignments, CParamSettings& settings, std::string& refusal)
{
    CParamMap params = settings.GetParams();
    for (const std::string& assignment : assignments) {
        const auto equals = assignment.find('=');
        const int number = equals == std::string::npos ? -1 : FindParameter(params, assignment.substr(0, equals));
        if (number < 0) {
            refusal = "Unknown parameter '" + assignment.substr(0, equals) + "'";
            return false;
        }
        CParam& param = params.m_map[number];
        const std::string value = assignment.substr(equals + 1);
        // ";" ends a value in the stored text: every later value would shift by one.
        if (value.find(';') != std::string::npos || !param.SetValue(value)) {
            refusal = FormatText("Value refused for %d %s: %s", number, param.m_strName.c_str(), Rule(param.m_type).c_str());
            return false;
        }
    }
    settings.SetParams(params);
    return true;
}

bool LoadStore(CParamSettingsStore& store, const ServiceSettings& settings, std::ostream& err)
{
    store.SetMediumPath(settings.paramFile);
    if (store.LoadParamSettings()) return true;
    CStoreError error;
    store.GetLastError(error);
    err << "Failed ->" << error.GetText() << "\n";
    return false;
}

int SetParameters(const std::vector<std::string>& assignments, const ServiceSettings& settings, std::ostream& out,
                  std::ostream& err)
{
    CInstanceLock service;
    CInstanceLock desktop;
    if (!service.Acquire(settings.lockFolder, kServiceInstanceName) || !desktop.Acquire(settings.lockFolder, kDesktopInstanceName)) {
        err << "The server is running (or its lock folder cannot be used): stop it, then set the parameters.\n";
        return 1;
    }
    CParamSettingsStore store;
    if (!LoadStore(store, settings, err)) return 1;
    CParamSettings current;
    store.GetParamSettings(current);
    std::string refusal;
    if (!ApplyAssignments(assignments, current, refusal)) {
        err << refusal << "\nNothing was stored.\n";
        return 1;
    }
    if (!store.SetParamSettings(current)) {
        CStoreError error;
        store.GetLastError(error);
        err << "Failed ->" << error.GetText() << "\n";
        return 1;
    }
    out << current.Dump();
    return 0;
}

// The start's configuration check, with its texts.
int Check(const CParamSettings& current, std::ostream& out)
{
    switch (CheckParamConfiguration(current)) {
    case ConfigurationState::Configured:
        out << "Configured.\n";
        return 0;
    case ConfigurationState::NotSet:
        out << kTextConfigurationNotSet << "\n";
        return 3;
    case ConfigurationState::VersionProblem:
        out << kTextConfigurationProblem << "\n";
        return 3;
    }
    return 3;
}

}  // namespace

int RunParamsCommand(const std::vector<std::string>& arguments, const ServiceSettings& settings, std::ostream& out,
                     std::ostream& err)
{
    if (arguments.size() == 1 && (arguments[0] == "show" || arguments[0] == "check")) {
        CParamSettingsStore store;
        if (!LoadStore(store, settings, err)) return 1;
        CParamSettings current;
        store.GetParamSettings(current);
        if (arguments[0] == "show") {
            out << current.Dump();
            return 0;
        }
        return Check(current, out);
    }
    if (arguments.size() >= 2 && arguments[0] == "set") {
        return SetParameters({arguments.begin() + 1, arguments.end()}, settings, out, err);
    }
    err << kUsage;
    return 2;
}
