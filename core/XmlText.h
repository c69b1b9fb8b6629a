// Plain-text XML pieces: writing one element (replies and processor requests alike), reading an
// element's text by tag search (no XML parser), and escaping values that come from outside
// before they go into a processor request.
#pragma once

#include <string>

// tabs TABs, <name>value</name>, and CR LF when lineBreak is set; written even for an empty value.
std::string XmlTaggedLine(const std::string& name, const std::string& value, int tabs, bool lineBreak);
// Empty when value is empty; else as XmlTaggedLine.
std::string XmlElement(const std::string& name, const std::string& value, int tabs, bool lineBreak);
// The characters between the first <name> and the first </name> after it; empty when either is
// missing. Tags match exactly.
std::string XmlElementText(const std::string& text, const std::string& name);
// '&', '<' and '>' as "&amp;", "&lt;" and "&gt;"; every other character unchanged.
std::string XmlEscapeText(const std::string& value);
