// kxFormatNumber and the XML text builders.
#include "kx/kxTextBuilders.h"

namespace {

// Without the test, a negative indent would convert to a huge unsigned count.
kxString Tabs(int indent) { return indent > 0 ? kxString(static_cast<unsigned>(indent), '\t') : kxString(); }

kxString EndLine(kxString text, bool endLine)
{
    if (endLine)
        text += kxString::NewLineText;
    return text;
}

kxString Grouped(const kxString& digits, const kxString& separator)
{
    if (separator.IsEmpty())
        return digits;
    kxString text;
    const unsigned length = digits.GetLength();
    for (unsigned i = 0; i < length; ++i) {
        // Counting from the right end puts separators before the 2 and the 5 of 1234567; the test
        // on i keeps one from leading 123456.
        if (i != 0 && (length - i) % 3 == 0)
            text += separator;
        text += digits[i];
    }
    return text;
}

}  // namespace

kxString kxFormatNumber(double value, std::int16_t decimals, bool round, const kxString& groupSeparator,
                        const kxString& prefix, const kxString& suffix)
{
    const bool negative = value < 0;
    const int places = decimals < 0 ? 0 : decimals;
    kxString printed;
    if (round && places != 0)
        printed = kxString::Formatted("%2.*f", places, value);
    else if (round)
        printed = kxString::Formatted("%2.0f", value);
    else
        printed = kxString::Formatted("%2.15f", value);
    const unsigned point = printed.Find(kxString::PointText, true, 1, true);
    kxString integer = point == kxString::npos ? printed : printed.Left(point);
    kxString fraction;
    // Rounded text already has exactly this many decimals. Unrounded text has 15 and is cut here,
    // so 1.999 with two places gives 1.99, not 2.00.
    if (places != 0 && point != kxString::npos)
        fraction = printed.Mid(point + 1).Left(static_cast<unsigned>(places));
    // The minus is taken off before grouping and put back after it; counted as a digit, it would
    // turn -123456 into -,123,456.
    if (negative && integer.GetLength() > 1)
        integer = integer.Mid(1);
    if (integer.IsEmpty())
        return kxString();
    kxString text = Grouped(integer, groupSeparator);
    if (!fraction.IsEmpty()) {
        text += kxString::PointText;
        text += fraction;
    }
    if (negative)
        text.Prepend(kxString::MinusText);
    text += suffix;
    // Added last, so the prefix stands before the sign, as in $-1,234.50.
    text.Prepend(prefix);
    return text;
}

kxString kxXmlAttribute(const kxString& name, const kxString& value)
{
    return kxString::SpaceText + name + kxString::EqualsText + kxString::QuoteText + value + kxString::QuoteText;
}

// The name goes into both tags, so it must not carry attributes.
kxString kxXmlElement(const kxString& name, const kxString& value, bool endLine, int indent)
{
    return EndLine(Tabs(indent) + "<" + name + ">" + value + "</" + name + ">", endLine);
}

// The name is copied as given, so texts from kxXmlAttribute may be appended to it.
kxString kxXmlOpenTag(const kxString& name, bool endLine, int indent)
{
    return EndLine(Tabs(indent) + "<" + name + ">", endLine);
}

kxString kxXmlCloseTag(const kxString& name, bool endLine, int indent)
{
    return EndLine(Tabs(indent) + "</" + name + ">", endLine);
}
