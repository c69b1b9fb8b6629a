// The merchant parameter set: typed parameters with their validation and defaults, the
// one-line text form in which the set is stored, and the dump for the log with secrets masked.
#include "core/ParamSettings.h"

#include <algorithm>
#include <array>
#include <utility>

#include "core/TextHelpers.h"
#include "core/Vocabulary.h"

namespace {

constexpr char kVersion[] = "2";
constexpr char kSeparator = ';';

bool IsDigit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

bool IsAlphaNumeric(unsigned char c)
{
    return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Printable 0x20..0x7F, but never the text form's separator: a ';' inside a value would
// split it in two when the set is read back and shift every later value.
bool IsTextCharacter(unsigned char c)
{
    return c >= 0x20 && c <= 0x7F && c != kSeparator;
}

template <typename Accept>
bool AllCharacters(const std::string& value, Accept accept)
{
    return std::all_of(value.begin(), value.end(),
                       [&](char c) { return accept(static_cast<unsigned char>(c)); });
}

struct ParamRow {
    int number;
    const char* name;
    std::string_view code;
    int minLength;
    int maxLength;
    const char* fixedDefault;  // nullptr: the type's own default
};

const std::array<ParamRow, 11>& ParamRows()
{
    static const std::array<ParamRow, 11> rows{{
        {0, "NUMPARMS", vocab::kTypeNS1, 1, 2, nullptr},
        {1, "TERMINAL ID", vocab::kTypeAN1, 1, 15, nullptr},
        {2, "CLIENT KEY", vocab::kTypeAN2, 1, 36, nullptr},
        {3, "USE VEXO CLIENT/SERVER PASSWORD", vocab::kTypeYN1, 0, 0, nullptr},
        {4, "VEXO CLIENT/SERVER PASSWORD", vocab::kTypeAN2, 0, 12, nullptr},
        {5, "DO NOT CONNECT TO HOST ON STARTUP", vocab::kTypeYN1, 0, 0, "N"},
        {6, "VERIFY SSL CERTIFICATE", vocab::kTypeYN1, 0, 0, "Y"},
        {7, "GO TO SYSTEM TRAY WHEN MINIMIZED", vocab::kTypeYN1, 0, 0, "N"},
        {8, "NUMBER OF LANES", vocab::kTypeNS1, 1, 2, "1"},
        {9, "LANE SPECIAL", vocab::kTypeAN1, 2, 6, nullptr},
        {10, "LANE IDS", vocab::kTypeAN2, 1, 300, nullptr},
    }};
    return rows;
}

// Parameter 0 holds the number of the last parameter; a few switches have fixed texts.
std::string RowDefault(const ParamRow& row, const CParamType& type)
{
    if (row.number == 0)
        return IntToText(vocab::PARAM_LAST);
    return row.fixedDefault ? std::string(row.fixedDefault) : type.DefaultValue();
}

}  // namespace

CParamType::CParamType(std::string code, int minLength, int maxLength)
    : m_strCode(std::move(code)), m_nMinLength(minLength), m_nMaxLength(maxLength),
      m_bCheckLength(m_strCode == vocab::kTypeNS1 || m_strCode == vocab::kTypeAN1 ||
                     m_strCode == vocab::kTypeAN2)
{
}

std::string CParamType::DefaultValue() const
{
    if (m_strCode == vocab::kTypeNS1 || m_strCode == vocab::kTypeAN1)
        return m_bCheckLength ? std::string(static_cast<std::size_t>(std::max(m_nMinLength, 1)), '0')
                              : std::string();
    if (m_strCode == vocab::kTypeAN2)
        return m_bCheckLength && m_nMinLength > 0
                   ? std::string(static_cast<std::size_t>(m_nMinLength), '0')
                   : std::string();
    if (m_strCode == vocab::kTypeYN1)
        return "N";
    return "";
}

bool CParamType::Validate(const std::string& value) const
{
    if (m_strCode == vocab::kTypeYN1)
        return value == "Y" || value == "N";
    const bool lengthOk = !m_bCheckLength || (static_cast<long long>(value.size()) >= m_nMinLength &&
                                              static_cast<long long>(value.size()) <= m_nMaxLength);
    if (m_strCode == vocab::kTypeNS1)
        return lengthOk && AllCharacters(value, IsDigit);
    if (m_strCode == vocab::kTypeAN1)
        return lengthOk && AllCharacters(value, IsAlphaNumeric);
    if (m_strCode == vocab::kTypeAN2)
        return lengthOk && AllCharacters(value, IsTextCharacter);
    return false;
}

CParam::CParam(const CParamType& type, std::string name, std::string value)
    : m_strName(std::move(name)), m_strValue(std::move(value)), m_type(type)
{
}

bool CParam::IsValid(const std::string& value) const
{
    return m_type.Validate(value);
}

bool CParam::SetValue(const std::string& value)
{
    if (!IsValid(value))
        return false;
    m_strValue = value;
    return true;
}

std::string CParamMap::GetValue(int number) const
{
    const auto it = m_map.find(number);
    return it == m_map.end() ? std::string() : static_cast<const std::string&>(it->second.m_strValue);
}

bool CParamMap::IsEqual(const CParamMap& other) const
{
    if (m_map.size() != other.m_map.size())
        return false;
    for (const auto& [number, param] : m_map) {
        const auto it = other.m_map.find(number);
        if (it == other.m_map.end())
            return false;
        const CParam& theirs = it->second;
        if (param.m_type.m_strCode != theirs.m_type.m_strCode ||
            param.m_type.m_nMinLength != theirs.m_type.m_nMinLength ||
            param.m_type.m_nMaxLength != theirs.m_type.m_nMaxLength ||
            param.m_type.m_bCheckLength != theirs.m_type.m_bCheckLength ||
            param.m_strName != theirs.m_strName || param.m_strValue != theirs.m_strValue)
            return false;
    }
    return true;
}

bool CParamSettings::SetDefaults()
{
    m_strVersion = kVersion;
    m_params.m_map.clear();
    for (const ParamRow& row : ParamRows()) {
        const CParamType type(std::string(row.code), row.minLength, row.maxLength);
        m_params.m_map[row.number] = CParam(type, row.name, RowDefault(row, type));
    }
    return true;
}

bool CParamSettings::SetParams(const CParamMap& params)
{
    m_params = params;
    return true;
}

int FirstRefusedParam(const CParamSettings& settings)
{
    const auto& params = settings.m_params.m_map;
    for (const ParamRow& row : ParamRows()) {
        const auto it = params.find(row.number);
        if (it == params.end() || !CParamType(std::string(row.code), row.minLength, row.maxLength).Validate(it->second.m_strValue))
            return row.number;
    }
    for (const auto& entry : params) {
        if (entry.first < vocab::PARAM_FIRST || entry.first > vocab::PARAM_LAST) return entry.first;
    }
    return -1;
}

std::string ParamName(int number)
{
    for (const ParamRow& row : ParamRows()) {
        if (row.number == number) return row.name;
    }
    return "";
}

bool IsSecretParam(int number)
{
    return number == PARAM_CLIENT_KEY || number == PARAM_PASSWORD;
}

std::string CParamSettings::ToString() const
{
    std::string text = std::string(kVersion) + kSeparator;
    for (int n = vocab::PARAM_FIRST; n <= vocab::PARAM_LAST; ++n) {
        const auto it = m_params.m_map.find(n);
        if (it != m_params.m_map.end())
            text += it->second.m_strValue + kSeparator;
    }
    return text;
}

bool CParamSettings::FromString(const char* text)
{
    TokenTable tokens;
    SplitToTokens(kSeparator, text ? std::string(text) : std::string(), tokens);
    const std::string version = GetToken(tokens, 1);
    SetDefaults();
    if (version != m_strVersion)
        return false;
    for (int n = vocab::PARAM_FIRST; n <= vocab::PARAM_LAST; ++n) {
        // A refused or missing value keeps the default (a missing one reads as "").
        m_params.m_map[n].SetValue(GetToken(tokens, static_cast<unsigned>(n + 2)));
    }
    return true;
}

std::string CParamSettings::Dump() const
{
    std::string text = std::string("Param Settings:\n") + "Ver=" + kVersion + "\n";
    for (int n = vocab::PARAM_FIRST; n <= vocab::PARAM_LAST; ++n) {
        const auto it = m_params.m_map.find(n);
        if (it == m_params.m_map.end())
            continue;
        const CParam& param = it->second;
        const std::string value =
            IsSecretParam(n) ? std::string(param.m_strValue.size(), 'X') : static_cast<const std::string&>(param.m_strValue);
        text += "No." + IntToText(n) + " " + param.m_strName + "." + param.m_type.m_strCode + "." +
                IntToText(param.m_type.m_nMinLength) + "." + IntToText(param.m_type.m_nMaxLength) +
                "." + value + "\n";
    }
    return text;
}
