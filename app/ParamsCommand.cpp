// "params show", "params check" and "params set": every value checked by its parameter's type, the
// whole set stored through the store and only while no instance of the program holds its lock;
// secrets read from standard input on request, and never echoed or shown.
#include "app/ParamsCommand.h"

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <iostream>
#include <optional>

#include <openssl/crypto.h>

#include "app/ConfigurationCheck.h"
#include "app/InstanceLock.h"
#include "app/ZorvikView.h"
#include "core/ParamSettingsStore.h"
#include "core/TextHelpers.h"

namespace {

constexpr const char* kUsage =
    "usage: zorvik_server params show [--dump]   (--dump: the log's form of the set)\n"
    "       zorvik_server params check   (exit status 0 when the merchant's values are set, 3 when not)\n"
    "       zorvik_server params set NAME=VALUE ...   (NAME: the number or the name, '_' for blanks;\n"
    "                                                  VALUE '-': the next line of standard input)\n";
constexpr const char* kFromInput = "-";
// A line read for a value: longer than any parameter admits, so that a longer line is refused by
// its rule rather than cut to fit.
constexpr std::size_t kMaxInputValue = 1024;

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

// ";" ends a value in the stored text (every later value would shift by one); DEL is no printable
// character, though the stored form's type admits it.
bool EntryRefuses(const std::string& value)
{
    return value.find_first_of(";\x7f") != std::string::npos;
}

// Turns the terminal's echo off while it lives, so that a secret typed at the prompt is not shown.
class HiddenInput {
public:
    HiddenInput()
    {
        if (tcgetattr(STDIN_FILENO, &m_saved) != 0) return;
        termios quiet = m_saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        m_hidden = tcsetattr(STDIN_FILENO, TCSANOW, &quiet) == 0;
    }
    ~HiddenInput()
    {
        if (m_hidden) tcsetattr(STDIN_FILENO, TCSANOW, &m_saved);
    }
    HiddenInput(const HiddenInput&) = delete;
    HiddenInput& operator=(const HiddenInput&) = delete;

private:
    termios m_saved{};
    bool m_hidden = false;
};

// One line of `in` (without its line end, at most kMaxInputValue + 1 characters kept); false at
// the end of the input. At the terminal it asks for the parameter and hides what is typed.
bool ReadInputValue(std::istream& in, std::ostream& err, const CParam& param, int number, std::string& value)
{
    const bool terminal = &in == &std::cin && isatty(STDIN_FILENO);
    if (terminal) err << "Value for " << number << " " << param.m_strName << ": " << std::flush;
    std::optional<HiddenInput> hidden;
    if (terminal) hidden.emplace();
    value.clear();
    value.reserve(kMaxInputValue + 1);  // never moved to a larger buffer, which would leave the old one unwiped
    bool any = false;
    for (int c = in.get(); c != std::char_traits<char>::eof(); c = in.get()) {
        any = true;
        if (c == '\n') break;
        if (value.size() <= kMaxInputValue) value.push_back(static_cast<char>(c));
    }
    hidden.reset();
    if (terminal) err << "\n";
    if (!value.empty() && value.back() == '\r') value.pop_back();
    return any;
}

// Applies every NAME=VALUE to the set; false with the refusal of the first bad one.
bool ApplyAssignments(const std::vector<std::string>& assignments, CParamSettings& settings, std::istream& in,
                      std::ostream& err, std::string& refusal)
{
    CParamMap params = settings.GetParams();
    for (std::size_t index = 0; index < assignments.size(); ++index) {
        const std::string& assignment = assignments[index];
        const auto equals = assignment.find('=');
        if (equals == std::string::npos) {
            // The argument may be a pasted secret: only its place is named.
            refusal = FormatText("Argument %zu after 'set' has no '=': NAME=VALUE expected", index + 1);
            return false;
        }
        const int number = FindParameter(params, assignment.substr(0, equals));
        if (number < 0) {
            refusal = "Unknown parameter '" + assignment.substr(0, equals) + "'";
            return false;
        }
        CParam& param = params.m_map[number];
        std::string value = assignment.substr(equals + 1);
        if (value == kFromInput && !ReadInputValue(in, err, param, number, value)) {
            refusal = FormatText("No value for %d %s on standard input", number, param.m_strName.c_str());
            return false;
        }
        const bool taken = !EntryRefuses(value) && param.SetValue(value);
        OPENSSL_cleanse(value.data(), value.size());
        if (!taken) {
            refusal = FormatText("Value refused for %d %s: %s", number, param.m_strName.c_str(), Rule(param.m_type).c_str());
            return false;
        }
    }
    settings.SetParams(params);
    return true;
}

// The set as a table: number, name, value; the client key and the password as one '*' per
// character, as the setup dialog shows them.
void ShowTable(const CParamSettings& settings, std::ostream& out)
{
    out << FormatText("%3s  %-34s %s\n", "No.", "Name", "Value");
    for (const auto& [number, param] : settings.m_params.m_map) {
        const std::string value =
            IsSecretParam(number) ? std::string(param.m_strValue.size(), '*') : static_cast<const std::string&>(param.m_strValue);
        out << FormatText("%3d  %-34s %s\n", number, param.m_strName.c_str(), value.c_str());
    }
}

void ReportStoreError(CParamSettingsStore& store, std::ostream& err)
{
    CStoreError error;
    store.GetLastError(error);
    err << "Failed ->" << error.GetText() << "\n";
}

int SetParameters(const std::vector<std::string>& assignments, const ServiceSettings& settings, std::istream& in,
                  std::ostream& out, std::ostream& err)
{
    CInstanceLock service;
    CInstanceLock desktop;
    if (!service.Acquire(settings.lockFolder, kServiceInstanceName) || !desktop.Acquire(settings.lockFolder, kDesktopInstanceName)) {
        err << "The server is running (or its lock folder cannot be used): stop it, then set the parameters.\n";
        return 1;
    }
    CParamSettingsStore store;
    store.SetMediumPath(settings.paramFile);
    if (!store.LoadParamSettings()) {
        ReportStoreError(store, err);
        return 1;
    }
    if (const auto kept = store.GetKeptCopy(); !kept.empty()) {
        err << "Parameter file '" << settings.paramFile << "' held no parameter set: kept as '" << kept.string()
            << "'; the values given are set over the defaults.\n";
    }
    CParamSettings current;
    store.GetParamSettings(current);
    std::string refusal;
    if (!ApplyAssignments(assignments, current, in, err, refusal)) {
        err << refusal << "\nNothing was stored.\n";
        return 1;
    }
    if (!store.SetParamSettings(current)) {
        ReportStoreError(store, err);
        return 1;
    }
    ShowTable(current, out);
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

// "show", "show --dump" and "check": the stored set, read and never written.
int ShowOrCheck(const std::string& verb, bool dump, const ServiceSettings& settings, std::ostream& out, std::ostream& err)
{
    CParamSettingsStore store;
    store.SetMediumPath(settings.paramFile);
    CParamSettings current;
    StoredSet found = StoredSet::Parsed;
    if (!store.PeekParamSettings(current, found)) {
        ReportStoreError(store, err);
        return 1;
    }
    if (found == StoredSet::Unparsed) {
        err << "Parameter file '" << settings.paramFile << "' holds no parameter set. It is left as it is; the next "
            << "start keeps it as '" << settings.paramFile << ".bad-<date-time>' and stores the defaults.\n";
        if (verb == "show") return 1;
    }
    if (verb == "check") return Check(current, out);
    if (dump) {
        out << current.Dump();
    } else {
        ShowTable(current, out);
    }
    return 0;
}

}  // namespace

int RunParamsCommand(const std::vector<std::string>& arguments, const ServiceSettings& settings, std::istream& in,
                     std::ostream& out, std::ostream& err)
{
    const bool dump = arguments.size() == 2 && arguments[1] == "--dump";
    if (!arguments.empty() && ((arguments[0] == "show" && (arguments.size() == 1 || dump)) ||
                               (arguments[0] == "check" && arguments.size() == 1))) {
        return ShowOrCheck(arguments[0], dump, settings, out, err);
    }
    if (arguments.size() >= 2 && arguments[0] == "set") {
        return SetParameters({arguments.begin() + 1, arguments.end()}, settings, in, out, err);
    }
    err << kUsage;
    return 2;
}
