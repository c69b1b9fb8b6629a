// The process-wide services that start-up and shutdown take and give back, behind one interface
// so that each failing step can be shown with a fake. The program's own set works on the globals.
#pragma once

#include <memory>
#include <string>

#include "app/ServiceSettings.h"
#include "app/ShellLog.h"

class IAppServices {
public:
    virtual ~IAppServices() = default;
    // False when the log folder neither exists nor can be made.
    virtual bool CreateLogFolder() = 0;
    // False with the store's error text when no parameter set could be established.
    virtual bool LoadParamSettings(std::string& errorText) = 0;
    virtual std::string DumpParamSettings() = 0;  // secrets masked
    virtual bool StartCrypto() = 0;
    virtual void StopCrypto() = 0;   // harmless when never started
    virtual bool InitializeSspi() = 0;
    // Why the last InitializeSspi failed (the file and the TLS library's reason), for the operator.
    virtual std::string GetSspiErrorText() const { return ""; }
    virtual void ReleaseSspi() = 0;  // harmless when never started
};

// The globals: the log folder of the working folder, g_paramSettingsStore, g_cryptoService,
// g_sspiProvider, configured from the settings file.
std::unique_ptr<IAppServices> MakeProgramServices(const ServiceSettings& settings);
