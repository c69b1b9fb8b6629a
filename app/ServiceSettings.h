// The program's settings file ("ZorvikServer.conf" in the working folder): what the Windows
// platform or the installer supplied there, as "name = value" lines; '#' starts a comment.
#pragma once

#include <string>

#include "core/CryptoService.h"
#include "gateway/ProcessorInterface.h"
#include "server/TcpIpServer.h"

struct ServiceSettings {
    std::string listenAddress = "0.0.0.0";
    int port = 9100;  // 0: any free port (the one taken is logged)
    std::string processorHost = "localhost";
    std::string processorPort = "443";
    std::string lockFolder = ".";  // where the single-instance lock files are
    std::string serviceNamespaceUri = "https://localhost/quendal/";
    std::string caFile;                       // extra trust anchors for the processor's certificate
    std::string paramFile = "ZorvikParams.dat";
    // Processor calls in flight at most: the size of the worker pool.
    int processorWorkers = static_cast<int>(kDefaultMaxProcessorCalls);
    // How long a worker keeps its processor connection open for the next call (0: one per call).
    int processorIdleSeconds = kDefaultProcessorIdleSeconds;
    CryptoSettings crypto = CryptoSettings::Defaults();
    // Bounds of the point-of-sale server and the log (see TcpIpServerOptions and LoggerOptions).
    int laneQueueLimit = 32;         // requests one lane may have queued at once
    int loginsInProgress = 200;      // connections not yet logged in, in total
    int loginsPerAddress = 16;       // connections not yet logged in, from one source address
    int logDayLimitMb = 1024;        // size of one day's log file past which lines are dropped
    int laneKeepAliveSeconds = 60;   // a silent lane socket is probed after this long
    // The launcher's query channel: the socket folder ("" for the default rule), the group whose
    // members may query besides the program's own user ("" for none), and the folder where the
    // settings pictures are written (the common documents folder).
    std::string launcherFolder;
    std::string launcherGroup;
    std::string commonDocumentsFolder = "NORVANE_DOCUMENTS";
    // How long a launcher connection may wait with no request before it loses its place.
    int launcherRequestWaitMs = 5000;
    // Core files for debugging: off, because a dump holds the card data and keys in memory.
    bool allowCoreDumps = false;
};

// Reads the file into settings; a missing file keeps the defaults. False with a reason in error
// for a file that another user could have written (it, or a folder above it, see
// platform::CheckTrustedPath), an unreadable file, a line without '=', an unknown name or a value
// out of range (nothing is half applied).
// A file named on a command line must be there (Named); the working folder's default need not.
enum class SettingsFile { Optional, Named };
bool LoadServiceSettings(const std::string& path, ServiceSettings& settings, std::string& error,
                         SettingsFile kind = SettingsFile::Optional);
// A settings file named on the command line must be a readable file: a typo would otherwise start
// the program on the defaults (every address, the default processor) without a word. False with
// the line that names it and the reason.
bool NamedSettingsFileReadable(const std::string& file, std::string& error);

// The server bounds of the settings into the options the point-of-sale server starts with.
void ApplyServerSettings(const ServiceSettings& settings, TcpIpServerOptions& options);
// The log bounds of the settings into the process logger.
void ApplyLogSettings(const ServiceSettings& settings);
