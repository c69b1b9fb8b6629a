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
    // False when the log folder neither exists nor can be made, or is not ours alone (a link, or
    // a folder that belongs to another user or that others can write).
    virtual bool CreateLogFolder() = 0;
    // False with the store's error text when no parameter set could be established; `note` says
    // where an unparseable parameter file was kept before the defaults replaced it ("" if none).
    virtual bool LoadParamSettings(std::string& errorText, std::string& note) = 0;
    virtual std::string DumpParamSettings() = 0;  // secrets masked
    // Each false on failure, with `refusal` the line that says why where it is known: above all
    // the file at fault, named (one another user could write, one missing or unreadable); else "".
    virtual bool StartCrypto(std::string& refusal) = 0;
    virtual void StopCrypto() = 0;   // harmless when never started
    virtual bool InitializeSspi(std::string& refusal) = 0;
    virtual void ReleaseSspi() = 0;  // harmless when never started
};

// The globals: the log folder of the working folder, g_paramSettingsStore, g_cryptoService,
// g_sspiProvider, configured from the settings file; the key container and the CA file are judged
// by platform::CheckTrustedPath before the service that reads them starts.
std::unique_ptr<IAppServices> MakeProgramServices(const ServiceSettings& settings);
