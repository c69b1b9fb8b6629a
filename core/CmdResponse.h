// The short "CmdResponse" reply document, the client frame around every message sent to a
// point-of-sale client, and the masking of card data shown in replies.
#pragma once

#include <string>

// Control characters of the point-of-sale envelope and frame.
inline constexpr char kCharFS = '\x1C';
inline constexpr char kCharSTX = '\x02';
inline constexpr char kCharETX = '\x03';
inline constexpr char kCharDC1 = '\x11';  // opens the session-key block
inline constexpr char kCharDC2 = '\x12';  // closes the session-key block

class CCmdResponse {
public:
    CCmdResponse() = default;
    virtual ~CCmdResponse() = default;

    // Sets the return code ("%06d"), the status word of the letter ("A", "D", "S", else "Error"),
    // the text and the trace; Build returns the whole RStream document, BuildFragment only the
    // CmdResponse block. Values are inserted as they are.
    std::string Build(int code, const std::string& status, const std::string& text, const std::string& trace);
    std::string BuildFragment(int code, const std::string& status, const std::string& text,
                              const std::string& trace);

    std::string m_strResponseOrigin = "Server";
    std::string m_strReturnCode = "999999";
    std::string m_strCmdStatus = "Error";
    std::string m_strTextResponse = "Unknown Error";
    std::string m_strUserTraceData;

private:
    void Assign(int code, const std::string& status, const std::string& text, const std::string& trace);
    std::string Fragment() const;
};

// FS, '2' (encrypted) or '0' (clear), "00", STX, payload, ETX.
std::string FrameClientMessage(const std::string& payload, bool encrypted);

// Every character but the last four becomes 'X'; four characters or fewer stay as they are.
std::string MaskAccountNumber(const std::string& text);
// As many 'X' as the text has characters.
std::string MaskAll(const std::string& text);

// The first two lines and the last line of every RStream document.
inline constexpr const char* kRStreamHead = "<?xml version=\"1.0\"?>\r\n<RStream>\r\n";
inline constexpr const char* kRStreamTail = "</RStream>\r\n";
