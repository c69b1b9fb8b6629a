// The number and XML text builders: grouping, rounding or truncating, sign, prefix and suffix, and
// the element and tag texts with their indents and line ends.
#include <gtest/gtest.h>

#include "kxCaseTable.h"

#include "kx/kxTextBuilders.h"

namespace {

using kx_test::TextCase;

// Lets a row name only what it varies. The separator defaults to a comma and the affixes to
// nothing, and decimals is narrowed to the 16-bit type the formatter takes, so rows must stay
// within that range.
std::string Number(double value, int decimals, bool round, const char* separator = ",", const char* prefix = "",
                   const char* suffix = "")
{
    return kxFormatNumber(value, static_cast<std::int16_t>(decimals), round, kxString(separator), kxString(prefix),
                          kxString(suffix))
        .Str();
}

// With two decimals 1234567.891 reads the same rounded or truncated, so 2.678 shows the
// difference: truncated it gives "2.67", where rounding would give "2.68". A prefix goes before
// the minus sign, as in "P-1,234.5". A lone digit without decimals keeps a leading blank, so 5
// becomes " 5". Negative decimals count as 0, and truncation stops at fifteen decimals even when
// 20 are asked for.
KX_TEXT_TABLE(NumberText,
    TextCase{"TwoDecimalsRounded", [] { return Number(1234567.891, 2, true); }, "1,234,567.89"},
    TextCase{"TwoDecimalsTruncated", [] { return Number(1234567.891, 2, false); }, "1,234,567.89"},
    TextCase{"TruncatedNotRounded", [] { return Number(2.678, 2, false); }, "2.67"},
    TextCase{"NoDecimalsRounded", [] { return Number(1234567.891, 0, true); }, "1,234,568"},
    TextCase{"NoDecimalsTruncated", [] { return Number(1234567.891, 0, false); }, "1,234,567"},
    TextCase{"PrefixBeforeMinus", [] { return Number(-1234.5, 1, true, ",", "P"); }, "P-1,234.5"},
    TextCase{"SuffixAfterLastDigit", [] { return Number(12.5, 2, true, ",", "", " EUR"); }, "12.50 EUR"},
    TextCase{"OneDigitKeepsPrintfPad", [] { return Number(5, 0, true); }, " 5"},
    TextCase{"OneDigitWithDecimals", [] { return Number(5, 2, true); }, "5.00"},
    TextCase{"ThreeDigitsNoSeparator", [] { return Number(123, 0, false); }, "123"},
    TextCase{"PointAsSeparator", [] { return Number(123456, 0, false, "."); }, "123.456"},
    TextCase{"EmptySeparator", [] { return Number(1234567, 0, false, ""); }, "1234567"},
    TextCase{"NegativeDecimalsCountAsZero", [] { return Number(1234.6, -2, true); }, "1,235"},
    TextCase{"NegativeDecimalsTruncated", [] { return Number(1234.6, -1, false); }, "1,234"},
    TextCase{"NegativeGrouped", [] { return Number(-9876543.21, 2, true); }, "-9,876,543.21"},
    TextCase{"ManyDecimalsTruncatedKeepFifteen", [] { return Number(0.5, 20, false, ""); }, "0.500000000000000"});

// The flag adds a carriage return and line feed, and the number is the count of leading tabs, with
// a negative one counting as none. An attribute brings its own leading space, so it can directly
// follow a tag name. Values go in unchanged: "a<b&c" stays as it is, so a caller who needs escaped
// text must escape it beforehand.
KX_TEXT_TABLE(XmlText,
    TextCase{"ElementIndentedWithLineEnd", [] { return kxXmlElement(kxString("Amount"), kxString("10.00"), true, 2).Str(); },
             "\t\t<Amount>10.00</Amount>\r\n"},
    TextCase{"ElementWithEmptyValue", [] { return kxXmlElement(kxString("Note"), kxString(), false, 0).Str(); },
             "<Note></Note>"},
    TextCase{"NegativeIndentWritesNoTabs", [] { return kxXmlOpenTag(kxString("A"), false, -3).Str(); }, "<A>"},
    TextCase{"OpenTag", [] { return kxXmlOpenTag(kxString("RStream"), true, 1).Str(); }, "\t<RStream>\r\n"},
    TextCase{"CloseTag", [] { return kxXmlCloseTag(kxString("RStream"), true, 0).Str(); }, "</RStream>\r\n"},
    TextCase{"Attribute", [] { return kxXmlAttribute(kxString("id"), kxString("7")).Str(); }, " id=\"7\""},
    TextCase{"NothingEscaped", [] { return kxXmlElement(kxString("T"), kxString("a<b&c"), false, 0).Str(); },
             "<T>a<b&c</T>"});

}  // namespace
