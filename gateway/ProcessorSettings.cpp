// The processor endpoint settings and their defaults.
#include "gateway/ProcessorSettings.h"

#include <cstdlib>

CSettingText g_strProcessorHost(kDefaultProcessorHost);
CSettingText g_strProcessorPort(kDefaultProcessorPort);
CSettingText g_strServiceNamespaceUri(kDefaultServiceNamespaceUri);

std::string CSettingText::Get() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_value;
}

void CSettingText::Set(const std::string& value)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_value = value;
}

int GetProcessorPortNumber()
{
    return std::atoi(g_strProcessorPort.Get().c_str());
}
