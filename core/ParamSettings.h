// The merchant parameter set: eleven numbered, typed parameters with defaults, validation,
// the one-line text form "2;v0;v1;...;v10;" and a masked dump for the log.
#pragma once

#include <map>
#include <string>

#include "platform/WipingString.h"

class CParamType {
public:
    CParamType(std::string code = "INV", int minLength = 0, int maxLength = 0);
    virtual ~CParamType() = default;
    std::string DefaultValue() const;
    bool Validate(const std::string& value) const;

    std::string m_strCode;
    int m_nMinLength;
    int m_nMaxLength;
    bool m_bCheckLength;
};

class CParam {
public:
    CParam(const CParamType& type = CParamType(), std::string name = "", std::string value = "");
    virtual ~CParam() = default;
    bool IsValid(const std::string& value) const;
    bool SetValue(const std::string& value);

    std::string m_strName;
    platform::WipingString m_strValue;  // the client key and the password among them
    CParamType m_type;
};

class CParamMap {
public:
    virtual ~CParamMap() = default;
    std::string GetValue(int number) const;  // "" when the number is missing
    bool IsEqual(const CParamMap& other) const;

    std::map<int, CParam> m_map;
};

class CParamSettings {
public:
    virtual ~CParamSettings() = default;
    bool SetDefaults();
    CParamMap GetParams() const { return m_params; }
    bool SetParams(const CParamMap& params);
    std::string GetVersion() const { return m_strVersion; }
    std::string ToString() const;
    bool FromString(const char* text);
    std::string Dump() const;  // client key and password masked

    CParamMap m_params;
    std::string m_strVersion = "2";
};

// The number of the first parameter of `settings` that is missing, unknown or holds a value its
// type refuses, judged by the parameter table's own types; -1 when every value passes. A value
// the table refuses (a ';' above all) would shift every later value of the text form on reload.
int FirstRefusedParam(const CParamSettings& settings);
// The table's name of parameter `number` ("" for a number outside the table).
std::string ParamName(int number);
// The client key and the client/server password: masked wherever a set is shown or logged.
bool IsSecretParam(int number);

// Parameter numbers read by the program.
inline constexpr int PARAM_TERMINAL_ID = 1;
inline constexpr int PARAM_CLIENT_KEY = 2;
inline constexpr int PARAM_USE_PASSWORD = 3;
inline constexpr int PARAM_PASSWORD = 4;
inline constexpr int PARAM_NO_CONNECT_ON_STARTUP = 5;
inline constexpr int PARAM_VERIFY_CERTIFICATE = 6;
inline constexpr int PARAM_TRAY_WHEN_MINIMIZED = 7;
inline constexpr int PARAM_NUMBER_OF_LANES = 8;
inline constexpr int PARAM_LANE_SPECIAL = 9;
inline constexpr int PARAM_LANE_IDS = 10;
