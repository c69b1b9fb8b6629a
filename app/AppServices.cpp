// The program's start-up services on the process-wide objects.
#include "app/AppServices.h"

#include <filesystem>

#include "core/Globals.h"
#include "gateway/SspiProvider.h"

namespace {

class CProgramServices : public IAppServices {
public:
    explicit CProgramServices(ServiceSettings settings) : m_settings(std::move(settings)) {}

    bool CreateLogFolder() override
    {
        std::error_code ec;
        std::filesystem::create_directory("NORVANE_LOGS", ec);
        return !ec;
    }
    bool LoadParamSettings(std::string& errorText) override
    {
        g_paramSettingsStore.SetMediumPath(m_settings.paramFile);
        if (g_paramSettingsStore.LoadParamSettings()) return true;
        CStoreError error;
        g_paramSettingsStore.GetLastError(error);
        errorText = error.GetText();
        return false;
    }
    std::string DumpParamSettings() override
    {
        CParamSettings current;
        g_paramSettingsStore.GetParamSettings(current);
        return current.Dump();
    }
    bool StartCrypto() override
    {
        g_cryptoService.Configure(m_settings.crypto);
        return g_cryptoService.StartCrypto();
    }
    void StopCrypto() override { g_cryptoService.StopCrypto(); }
    bool InitializeSspi() override
    {
        g_sspiProvider.SetCaFile(m_settings.caFile);
        return g_sspiProvider.Initialize();
    }
    std::string GetSspiErrorText() const override { return g_sspiProvider.GetLastErrorText(); }
    void ReleaseSspi() override { g_sspiProvider.Release(); }

private:
    ServiceSettings m_settings;
};

}  // namespace

std::unique_ptr<IAppServices> MakeProgramServices(const ServiceSettings& settings)
{
    return std::make_unique<CProgramServices>(settings);
}
