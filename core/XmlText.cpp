// Element writing for the reply documents and the processor's SOAP messages, tag-search
// reading and value escaping.
#include "core/XmlText.h"

std::string XmlTaggedLine(const std::string& name, const std::string& value, int tabs, bool lineBreak)
{
    // Built in one buffer reserved whole: no temporary or outgrown buffer is left holding the value
    // (a card number, the client key) unwiped.
    const std::size_t indent = static_cast<std::size_t>(tabs > 0 ? tabs : 0);
    std::string element;
    element.reserve(indent + 2 * name.size() + value.size() + 7);
    element.append(indent, '\t');
    element.append("<").append(name).append(">").append(value).append("</").append(name).append(">");
    if (lineBreak) {
        element += "\r\n";
    }
    return element;
}

std::string XmlElement(const std::string& name, const std::string& value, int tabs, bool lineBreak)
{
    return value.empty() ? std::string() : XmlTaggedLine(name, value, tabs, lineBreak);
}

std::string XmlElementText(const std::string& text, const std::string& name)
{
    const std::string startTag = "<" + name + ">";
    const std::size_t start = text.find(startTag);
    if (start == std::string::npos) {
        return {};
    }
    const std::size_t end = text.find("</" + name + ">", start);
    if (end == std::string::npos) {
        return {};
    }
    const std::size_t valueStart = start + startTag.size();
    return end >= valueStart ? text.substr(valueStart, end - valueStart) : std::string();
}

std::string XmlEscapeText(const std::string& value)
{
    std::string escaped;
    escaped.reserve(value.size());
    for (char c : value) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        default: escaped += c; break;
        }
    }
    return escaped;
}
