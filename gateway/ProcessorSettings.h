// Where the processor's web service is: host, port and service namespace URI. Set by start-up
// (or a test) before the processor interface starts; read afresh by the dispatcher and every worker.
#pragma once

#include <mutex>
#include <string>

// One setting text, guarded so that a late change never tears a worker's read.
class CSettingText {
public:
    explicit CSettingText(std::string initial) : m_value(std::move(initial)) {}
    std::string Get() const;
    void Set(const std::string& value);

private:
    mutable std::mutex m_lock;  // guards m_value
    std::string m_value;
};

// TCP connect target, TLS target name and HTTP Host. No real default exists: "localhost".
extern CSettingText g_strProcessorHost;
// Decimal port text, "443".
extern CSettingText g_strProcessorPort;
// The https URI of the processor's service namespace, ending with "/": SOAPAction and method element.
extern CSettingText g_strServiceNamespaceUri;

inline constexpr const char* kDefaultProcessorHost = "localhost";
inline constexpr const char* kDefaultProcessorPort = "443";
inline constexpr const char* kDefaultServiceNamespaceUri = "https://localhost/quendal/";

// The port text read with the standard decimal conversion (0 for a text that is no number).
int GetProcessorPortNumber();
