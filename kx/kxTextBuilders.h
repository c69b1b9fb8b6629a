// Display and markup texts built as new strings: a grouped decimal number with sign, prefix and
// suffix, and the pieces of an XML document. Nothing is escaped and nothing keeps state.
#pragma once

#include <cstdint>

#include "kx/kxString.h"

// decimals below 0 count as 0; without rounding the fraction is truncated.
kxString kxFormatNumber(double value, std::int16_t decimals, bool round, const kxString& groupSeparator,
                        const kxString& prefix, const kxString& suffix);

// ' name="value"'
kxString kxXmlAttribute(const kxString& name, const kxString& value);
// indent tabs, <name>value</name>, and CR LF when endLine is set
kxString kxXmlElement(const kxString& name, const kxString& value, bool endLine, int indent);
kxString kxXmlOpenTag(const kxString& name, bool endLine, int indent);
kxString kxXmlCloseTag(const kxString& name, bool endLine, int indent);
