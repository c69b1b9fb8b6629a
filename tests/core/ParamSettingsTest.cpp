// Tests of the merchant parameter set: defaults and their text form, parsing with refused
// values, equality, validation by type and the masked dump.
#include "core/ParamSettings.h"

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

const char kDefaultText[] = "2;10;0;0;N;;N;Y;N;1;00;0;";

CParamSettings Defaults()
{
    CParamSettings settings;
    settings.SetDefaults();
    return settings;
}

// A valid value for every parameter, each different from its default.
const std::map<int, std::string>& ChangedValues()
{
    static const std::map<int, std::string> values = {
        {0, "7"},  {1, "TERM42"}, {2, "key 0x7f~!"}, {3, "Y"},  {4, "pass word"}, {5, "Y"},
        {6, "N"},  {7, "Y"},      {8, "12"},         {9, "AB12"}, {10, "101$102$103"},
    };
    return values;
}

std::string TextOf(const std::map<int, std::string>& values)
{
    std::string text = "2;";
    for (const auto& [number, value] : values)
        text += value + ";";
    return text;
}

TEST(ParamSettingsTest, ConstructedSetIsEmptyWithVersion2)
{
    CParamSettings settings;
    EXPECT_TRUE(settings.GetParams().m_map.empty());
    EXPECT_EQ(settings.GetVersion(), "2");
    EXPECT_EQ(settings.ToString(), "2;");
}

TEST(ParamSettingsTest, DefaultSetHasItsExactTextForm)
{
    const CParamSettings settings = Defaults();
    EXPECT_EQ(settings.GetParams().m_map.size(), 11u);
    EXPECT_EQ(settings.ToString(), kDefaultText);

    CParamSettings parsed;
    ASSERT_TRUE(parsed.FromString(kDefaultText));
    EXPECT_TRUE(parsed.GetParams().IsEqual(settings.GetParams()));
}

TEST(ParamSettingsTest, ToStringAlwaysWritesVersion2AndSkipsMissingNumbers)
{
    CParamSettings settings = Defaults();
    settings.m_strVersion = "9";
    settings.m_params.m_map.erase(4);
    settings.m_params.m_map.erase(10);
    EXPECT_EQ(settings.ToString(), "2;10;0;0;N;N;Y;N;1;00;");
}

TEST(ParamSettingsTest, FullSetSurvivesTheRoundTrip)
{
    CParamSettings settings = Defaults();
    for (const auto& [number, value] : ChangedValues())
        ASSERT_TRUE(settings.m_params.m_map[number].SetValue(value)) << "parameter " << number;
    const std::string text = settings.ToString();
    EXPECT_EQ(text, TextOf(ChangedValues()));

    CParamSettings parsed;
    ASSERT_TRUE(parsed.FromString(text.c_str()));
    EXPECT_TRUE(parsed.GetParams().IsEqual(settings.GetParams()));
    for (const auto& [number, value] : ChangedValues())
        EXPECT_EQ(parsed.GetParams().GetValue(number), value) << "parameter " << number;
}

struct RefusedCase {
    int number;
    std::string value;
    const char* why;
};

void PrintTo(const RefusedCase& c, std::ostream* os)
{
    *os << c.why;
}

class RefusedValueTest : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedValueTest, RefusedValueKeepsTheDefault)
{
    const RefusedCase& c = GetParam();
    const CParamSettings defaults = Defaults();
    const std::string defaultValue = defaults.GetParams().GetValue(c.number);

    CParam param = defaults.GetParams().m_map.at(c.number);
    EXPECT_FALSE(param.IsValid(c.value)) << c.why;
    EXPECT_FALSE(param.SetValue(c.value)) << c.why;
    EXPECT_EQ(param.m_strValue, defaultValue) << c.why;

    // A ';' cannot travel inside the text form at all; for the others the parse takes every
    // other value and keeps the default for the refused one.
    if (c.value.find(';') != std::string::npos)
        return;
    std::map<int, std::string> values = ChangedValues();
    values[c.number] = c.value;
    CParamSettings parsed;
    ASSERT_TRUE(parsed.FromString(TextOf(values).c_str()));
    for (const auto& [number, value] : ChangedValues())
        EXPECT_EQ(parsed.GetParams().GetValue(number), number == c.number ? defaultValue : value)
            << c.why << ", parameter " << number;
}

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedValueTest,
    testing::Values(RefusedCase{8, "123", "three digits for a two-digit number"},
                    RefusedCase{3, "y", "lower-case switch"},
                    RefusedCase{6, "", "empty switch"},
                    RefusedCase{0, "1x", "letter in a number"},
                    RefusedCase{1, "T-1", "punctuation in a letters-and-digits value"},
                    RefusedCase{9, "A", "below the minimum length"},
                    RefusedCase{10, std::string(301, '7'), "301 characters"},
                    RefusedCase{2, "ab\x80", "byte above 0x7F"},
                    RefusedCase{2, "ab;cd", "separator in the client key"},
                    RefusedCase{4, ";", "separator in the password"},
                    RefusedCase{10, "1$2;3", "separator in the lane ids"}));

TEST(ParamSettingsTest, LaneIdsOf300CharactersAreAccepted)
{
    CParamSettings settings = Defaults();
    const std::string value(300, '9');
    ASSERT_TRUE(settings.m_params.m_map[10].SetValue(value));

    CParamSettings parsed;
    ASSERT_TRUE(parsed.FromString(settings.ToString().c_str()));
    EXPECT_EQ(parsed.GetParams().GetValue(10), value);
}

TEST(ParamSettingsTest, UnparsableTextLeavesTheDefaults)
{
    for (const char* text : {"3;7;TERM42;", "", ";", "20;7;"}) {
        SCOPED_TRACE(std::string("text \"") + text + "\"");
        CParamSettings parsed;
        parsed.m_params.m_map[11] = CParam();
        EXPECT_FALSE(parsed.FromString(text));
        EXPECT_TRUE(parsed.GetParams().IsEqual(Defaults().GetParams()));
    }
    CParamSettings parsed;
    EXPECT_FALSE(parsed.FromString(nullptr));
    EXPECT_TRUE(parsed.GetParams().IsEqual(Defaults().GetParams()));
}

TEST(ParamSettingsTest, ShortTextTakesTheGivenValuesAndDefaultsForTheRest)
{
    CParamSettings parsed;
    ASSERT_TRUE(parsed.FromString("2;7;TERM42;abc;Y;pw;"));
    CParamMap expected = Defaults().GetParams();
    expected.m_map[0].m_strValue = "7";
    expected.m_map[1].m_strValue = "TERM42";
    expected.m_map[2].m_strValue = "abc";
    expected.m_map[3].m_strValue = "Y";
    expected.m_map[4].m_strValue = "pw";
    EXPECT_TRUE(parsed.GetParams().IsEqual(expected));

    // A missing token is the empty text: only the password admits it.
    ASSERT_TRUE(parsed.FromString("2;7;"));
    EXPECT_EQ(parsed.GetParams().GetValue(4), "");
    EXPECT_EQ(parsed.GetParams().GetValue(1), "0");
}

TEST(ParamSettingsTest, TokensAfterTheLastParameterAreIgnored)
{
    CParamSettings parsed;
    ASSERT_TRUE(parsed.FromString((std::string(kDefaultText) + "extra;more;").c_str()));
    EXPECT_TRUE(parsed.GetParams().IsEqual(Defaults().GetParams()));
}

TEST(ParamSettingsTest, GetValueOfAMissingNumberIsEmpty)
{
    const CParamMap params = Defaults().GetParams();
    EXPECT_EQ(params.GetValue(11), "");
    EXPECT_EQ(params.GetValue(-1), "");
    EXPECT_EQ(params.GetValue(6), "Y");
}

TEST(ParamSettingsTest, AnySingleDifferenceBreaksEquality)
{
    const std::vector<std::pair<const char*, std::function<void(CParamMap&)>>> changes = {
        {"value", [](CParamMap& m) { m.m_map[1].m_strValue = "1"; }},
        {"value case", [](CParamMap& m) { m.m_map[3].m_strValue = "n"; }},
        {"name", [](CParamMap& m) { m.m_map[2].m_strName = "CLIENT KEY "; }},
        {"minimum", [](CParamMap& m) { m.m_map[9].m_type.m_nMinLength = 1; }},
        {"maximum", [](CParamMap& m) { m.m_map[10].m_type.m_nMaxLength = 299; }},
        {"code", [](CParamMap& m) { m.m_map[4].m_type.m_strCode = "AN1"; }},
        {"length flag", [](CParamMap& m) { m.m_map[0].m_type.m_bCheckLength = false; }},
        {"missing entry", [](CParamMap& m) { m.m_map.erase(5); }},
        {"extra entry", [](CParamMap& m) { m.m_map[11] = CParam(); }},
    };
    const CParamMap defaults = Defaults().GetParams();
    EXPECT_TRUE(defaults.IsEqual(Defaults().GetParams()));
    EXPECT_TRUE(CParamMap().IsEqual(CParamMap()));
    for (const auto& [what, change] : changes) {
        CParamMap changed = defaults;
        change(changed);
        EXPECT_FALSE(changed.IsEqual(defaults)) << what;
        EXPECT_FALSE(defaults.IsEqual(changed)) << what;
    }
}

struct ValidateCase {
    std::string code;
    int minLength;
    int maxLength;
    std::string value;
    bool accepted;
};

TEST(ParamSettingsTest, TypesAcceptTheirCharactersAndLengths)
{
    const std::vector<ValidateCase> cases = {
        {"NS1", 1, 2, "09", true},     {"NS1", 1, 2, "", false},      {"NS1", 0, 2, "", true},
        {"NS1", 1, 2, "+1", false},    {"AN1", 1, 4, "aZ9", true},    {"AN1", 1, 4, "a b", false},
        {"AN2", 0, 4, " ~\x7f", true}, {"AN2", 0, 4, "\x1f", false},  {"AN2", 0, 4, "\xff", false},
        {"AN2", 0, 4, "a;", false},    {"AN2", 1, 2, "abc", false},   {"YN1", 0, 0, "Y", true},
        {"YN1", 0, 0, "N", true},      {"YN1", 0, 0, "YN", false},    {"INV", 0, 0, "", false},
        {"ns1", 0, 9, "1", false},
    };
    for (const ValidateCase& c : cases) {
        const CParamType type(c.code, c.minLength, c.maxLength);
        EXPECT_EQ(type.Validate(c.value), c.accepted)
            << c.code << " " << c.minLength << ".." << c.maxLength << " \"" << c.value << "\"";
    }
    EXPECT_FALSE(CParamType().m_bCheckLength);
    EXPECT_FALSE(CParamType("YN1").m_bCheckLength);
    EXPECT_TRUE(CParamType("AN2", 0, 12).m_bCheckLength);
}

TEST(ParamSettingsTest, DumpMasksTheClientKeyAndPassword)
{
    CParamSettings settings = Defaults();
    EXPECT_EQ(settings.Dump(),
              "Param Settings:\n"
              "Ver=2\n"
              "No.0 NUMPARMS.NS1.1.2.10\n"
              "No.1 TERMINAL ID.AN1.1.15.0\n"
              "No.2 CLIENT KEY.AN2.1.36.X\n"
              "No.3 USE VEXO CLIENT/SERVER PASSWORD.YN1.0.0.N\n"
              "No.4 VEXO CLIENT/SERVER PASSWORD.AN2.0.12.\n"
              "No.5 DO NOT CONNECT TO HOST ON STARTUP.YN1.0.0.N\n"
              "No.6 VERIFY SSL CERTIFICATE.YN1.0.0.Y\n"
              "No.7 GO TO SYSTEM TRAY WHEN MINIMIZED.YN1.0.0.N\n"
              "No.8 NUMBER OF LANES.NS1.1.2.1\n"
              "No.9 LANE SPECIAL.AN1.2.6.00\n"
              "No.10 LANE IDS.AN2.1.300.0\n");

    ASSERT_TRUE(settings.m_params.m_map[2].SetValue("sec-key-77"));
    ASSERT_TRUE(settings.m_params.m_map[4].SetValue("pw12"));
    ASSERT_TRUE(settings.m_params.m_map[1].SetValue("TERM42"));
    const std::string dump = settings.Dump();
    EXPECT_NE(dump.find("No.2 CLIENT KEY.AN2.1.36.XXXXXXXXXX\n"), std::string::npos);
    EXPECT_NE(dump.find("No.4 VEXO CLIENT/SERVER PASSWORD.AN2.0.12.XXXX\n"), std::string::npos);
    EXPECT_NE(dump.find("No.1 TERMINAL ID.AN1.1.15.TERM42\n"), std::string::npos);
    EXPECT_EQ(dump.find("sec-key-77"), std::string::npos);
    EXPECT_EQ(dump.find("pw12"), std::string::npos);
}

}  // namespace
