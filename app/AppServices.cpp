// The program's start-up services on the process-wide objects. The files they read are judged
// before the service that reads them starts, so that a refusal names the file and why.
#include "app/AppServices.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/Globals.h"
#include "gateway/SspiProvider.h"
#include "platform/SecureFile.h"

namespace {

// Carries out the start-up and shutdown steps of IAppServices on the global parameter store,
// crypto service and SSPI provider. CProgramServices keeps its own copy of the settings and hands
// each global its part just before starting it. Where a step reads a key container or CA file, the
// path check comes first, and a refused path returns before the global is configured. Failures
// come back as false, with a text where one is known.
constexpr const char* kLogFolder = "NORVANE_LOGS";

// The CA file decides whom the processor connection trusts: ours alone, and readable.
std::string CheckCaFile(const std::string& path)
{
    platform::PathTrust trust = platform::CheckTrustedPath(path, platform::PathKind::File, platform::LastLink::Follow);
    if (trust.Trusted()) {
        // A trial open, closed at once: only the right to read is tested. O_NONBLOCK keeps the
        // call from waiting for a writer if the path names a FIFO.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd >= 0) {
            ::close(fd);
            return "";
        }
        trust = {errno, std::string("it cannot be read: ") + std::strerror(errno)};
    }
    return platform::DescribeUnusable("CA file", path, trust);
}

class CProgramServices : public IAppServices {
public:
    explicit CProgramServices(ServiceSettings settings) : m_settings(std::move(settings)) {}

    bool CreateLogFolder() override
    {
        // EEXIST is no failure, as the folder of an earlier run is reused. mkdir reports it for a
        // file or a link of that name too, so the check below still has to decide.
        if (::mkdir(kLogFolder, 0750) != 0 && errno != EEXIST) return false;
        // The logger refuses such a folder itself (and says so on standard error).
        return platform::CheckTrustedPath(kLogFolder, platform::PathKind::Folder, platform::LastLink::Refuse).Trusted();
    }
    bool LoadParamSettings(std::string& errorText, std::string& note) override
    {
        // The path must be set before the load, which takes no path of its own.
        g_paramSettingsStore.SetMediumPath(m_settings.paramFile);
        if (g_paramSettingsStore.LoadParamSettings()) {
            if (const auto kept = g_paramSettingsStore.GetKeptCopy(); !kept.empty()) {
                note = "Parameter file '" + m_settings.paramFile + "' held no parameter set: kept as '" + kept.string() +
                       "'; the defaults are in force";
            }
            return true;
        }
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
    bool StartCrypto(std::string& refusal) override
    {
        const auto& folder = m_settings.crypto.keyFolder;
        // Only a verdict of Refused() ends the start here; other verdicts go on to StartCrypto,
        // which may still fail and then leaves the refusal text as the caller passed it.
        if (const platform::PathTrust trust = platform::CryptoContainer::CheckFiles(folder, kKeyContainerName); trust.Refused()) {
            refusal = platform::DescribeUnusable("Key container", platform::CryptoContainer::FileFor(folder, kKeyContainerName), trust);
            return false;
        }
        g_cryptoService.Configure(m_settings.crypto);
        return g_cryptoService.StartCrypto();
    }
    void StopCrypto() override { g_cryptoService.StopCrypto(); }
    bool InitializeSspi(std::string& refusal) override
    {
        // With no CA file set the check is skipped. The refusal text doubles as the verdict on the
        // next line, so the caller must pass it in empty.
        if (!m_settings.caFile.empty()) refusal = CheckCaFile(m_settings.caFile);
        if (!refusal.empty()) return false;
        g_sspiProvider.SetCaFile(m_settings.caFile);
        if (g_sspiProvider.Initialize()) return true;
        refusal = g_sspiProvider.GetLastErrorText();
        return false;
    }
    void ReleaseSspi() override { g_sspiProvider.Release(); }

private:
    ServiceSettings m_settings;
};

}  // namespace

std::unique_ptr<IAppServices> MakeProgramServices(const ServiceSettings& settings)
{
    return std::make_unique<CProgramServices>(settings);
}
