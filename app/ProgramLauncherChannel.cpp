// Where the launcher's query channel joins the program: the factory that the traffic view uses
// to make the channel when the launcher started the program, configured from the settings file.
#include "app/ServiceInstance.h"

#include <unistd.h>

#include <filesystem>

#include "app/LauncherQueryChannel.h"
#include "app/SettingsSnapshot.h"
#include "core/Logger.h"
#include "core/ParamSettings.h"
#include "core/Globals.h"
#include "core/ParamSettingsStore.h"
#include "kx/kxFileSystem.h"

namespace {

// The folder as an absolute path; empty when the working folder cannot be had.
std::string AbsoluteFolder(const std::string& folder)
{
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(folder, ec);
    return ec ? std::string() : absolute.lexically_normal().string();
}

}  // namespace

LauncherChannelFactory ProgramLauncherChannelFactory(const ServiceSettings& settings)
{
    return [&settings](const LauncherChannelContext& context) -> std::unique_ptr<ILauncherChannel> {
        LauncherChannelOptions options;
        options.folder = settings.launcherFolder;
        options.requestWaitMs = static_cast<std::uint32_t>(settings.launcherRequestWaitMs);
        options.groupName = settings.launcherGroup;
        options.pipeName = LauncherPipeName(::getpid());
        options.documentsFolder = AbsoluteFolder(settings.commonDocumentsFolder);
        kxFileSystem::SetCommonDocumentsFolder(kxString(options.documentsFolder));
        options.commands.model = context.model;
        options.commands.readParams = [] {
            CParamSettings copy;
            g_paramSettingsStore.GetParamSettings(copy);
            return copy.GetParams();
        };
        options.commands.takeSnapshot = &TakeSettingsSnapshot;
        options.commands.logFolder = AbsoluteFolder(LoggerOptions{}.folder.string());
        options.log = ProgramLog();
        return std::make_unique<CLauncherChannel>(std::move(options));
    };
}
