// Builds the CmdResponse block and the short RStream document, frames client messages and
// masks card data for replies.
#include "core/CmdResponse.h"

#include <cstdio>

#include "core/XmlText.h"

namespace {

std::string StatusWord(const std::string& letter)
{
    if (letter == "A") {
        return "Approved";
    }
    if (letter == "D") {
        return "Declined";
    }
    if (letter == "S") {
        return "Success";
    }
    return "Error";
}

// Every CmdResponse line is written, an empty value giving an empty element.
std::string Line(int tabs, const std::string& name, const std::string& value)
{
    return XmlTaggedLine(name, value, tabs, true);
}

}  // namespace

void CCmdResponse::Assign(int code, const std::string& status, const std::string& text, const std::string& trace)
{
    char digits[16];
    std::snprintf(digits, sizeof digits, "%06d", code);
    m_strReturnCode = digits;
    m_strCmdStatus = StatusWord(status);
    m_strTextResponse = text;
    m_strUserTraceData = trace;
}

std::string CCmdResponse::Fragment() const
{
    return "\t<CmdResponse>\r\n" + Line(2, "ResponseOrigin", m_strResponseOrigin) +
           Line(2, "ZorvikXReturnCode", m_strReturnCode) + Line(2, "CmdStatus", m_strCmdStatus) +
           Line(2, "TextResponse", m_strTextResponse) + Line(2, "UserTraceData", m_strUserTraceData) +
           "\t</CmdResponse>\r\n";
}

std::string CCmdResponse::Build(int code, const std::string& status, const std::string& text, const std::string& trace)
{
    Assign(code, status, text, trace);
    return kRStreamHead + Fragment() + kRStreamTail;
}

std::string CCmdResponse::BuildFragment(int code, const std::string& status, const std::string& text,
                                        const std::string& trace)
{
    Assign(code, status, text, trace);
    return Fragment();
}

std::string FrameClientMessage(const std::string& payload, bool encrypted)
{
    std::string frame;
    frame.reserve(payload.size() + 6);
    frame += kCharFS;
    frame += encrypted ? '2' : '0';
    frame += "00";
    frame += kCharSTX;
    frame += payload;
    frame += kCharETX;
    return frame;
}

std::string MaskAccountNumber(const std::string& text)
{
    if (text.size() <= 4) {
        return text;
    }
    return std::string(text.size() - 4, 'X') + text.substr(text.size() - 4);
}

std::string MaskAll(const std::string& text) { return std::string(text.size(), 'X'); }
