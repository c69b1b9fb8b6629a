// Reading of the settings file: every name known, every number checked, secrets never echoed.
#include "app/ServiceSettings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "core/Logger.h"
#include "platform/SecureFile.h"

namespace {

// Turns "name = value" lines into a ServiceSettings through a table that maps each known name to a
// setter, which converts the text and stores it. LoadServiceSettings vets the file, fills a copy
// line by line and hands that copy over only after the last line has passed, so the caller gets
// the whole file or no change. The two Apply functions then carry bounds into the server options
// and the process logger.
std::string Trim(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Needs the entire text to be one decimal number: from_chars takes no leading space or '+', the
// end check refuses "80x", and an overflow sets ec. On failure out keeps its old value.
bool ToInt(const std::string& text, int low, int high, int& out)
{
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high) return false;
    out = value;
    return true;
}

// "0,1,0,..." into bytes of 0 or 1.
bool ToMask(const std::string& text, std::vector<std::uint8_t>& out)
{
    std::vector<std::uint8_t> mask;
    std::stringstream items(text);
    std::string item;
    // An empty item between commas fails in ToInt, but getline yields nothing after a final comma,
    // so "0,1," gives two entries. Empty text gives an empty mask and true, which leaves the
    // length check to the caller.
    while (std::getline(items, item, ',')) {
        int bit = 0;
        if (!ToInt(Trim(item), 0, 1, bit)) return false;
        mask.push_back(static_cast<std::uint8_t>(bit));
    }
    out = std::move(mask);
    return true;
}

// "yes" or "no", exactly.
bool ToSwitch(const std::string& text, bool& out)
{
    if (text != "yes" && text != "no") return false;
    out = text == "yes";
    return true;
}

using Setter = std::function<bool(ServiceSettings&, const std::string&)>;

const std::map<std::string, Setter>& Setters()
{
    // Makes a setter for a plain string field from its member pointer. Such settings accept any
    // text, even an empty one.
    auto text = [](std::string ServiceSettings::*field) {
        return Setter([field](ServiceSettings& s, const std::string& v) { s.*field = v; return true; });
    };
    static const std::map<std::string, Setter> setters = {
        {"listen_address", text(&ServiceSettings::listenAddress)},
        {"port", [](ServiceSettings& s, const std::string& v) { return ToInt(v, 0, 65535, s.port); }},
        {"processor_host", text(&ServiceSettings::processorHost)},
        {"lock_folder", text(&ServiceSettings::lockFolder)},
        {"processor_port", [](ServiceSettings& s, const std::string& v) {
             // The number is parsed only to check its range; the field is a string and keeps the
             // text as written. Unlike the listening port, 0 is refused.
             int port = 0;
             if (!ToInt(v, 1, 65535, port)) return false;
             s.processorPort = v;
             return true;
         }},
        {"service_namespace_uri", text(&ServiceSettings::serviceNamespaceUri)},
        {"ca_file", text(&ServiceSettings::caFile)},
        {"param_file", text(&ServiceSettings::paramFile)},
        {"processor_workers", [](ServiceSettings& s, const std::string& v) { return ToInt(v, 1, 1024, s.processorWorkers); }},
        {"processor_idle_seconds", [](ServiceSettings& s, const std::string& v) {
             return ToInt(v, 0, 300, s.processorIdleSeconds);
         }},
        {"lane_queue_limit", [](ServiceSettings& s, const std::string& v) { return ToInt(v, 1, 10000, s.laneQueueLimit); }},
        {"logins_in_progress", [](ServiceSettings& s, const std::string& v) { return ToInt(v, 1, 10000, s.loginsInProgress); }},
        {"logins_per_address", [](ServiceSettings& s, const std::string& v) { return ToInt(v, 1, 10000, s.loginsPerAddress); }},
        {"log_day_limit_mb", [](ServiceSettings& s, const std::string& v) { return ToInt(v, 1, 1048576, s.logDayLimitMb); }},
        {"lane_keepalive_seconds", [](ServiceSettings& s, const std::string& v) { return ToInt(v, 1, 7200, s.laneKeepAliveSeconds); }},
        {"launcher_folder", text(&ServiceSettings::launcherFolder)},
        {"launcher_group", text(&ServiceSettings::launcherGroup)},
        {"common_documents_folder", text(&ServiceSettings::commonDocumentsFolder)},
        {"launcher_request_wait_ms", [](ServiceSettings& s, const std::string& v) {
             return ToInt(v, 100, 600000, s.launcherRequestWaitMs);
         }},
        {"allow_core_dumps", [](ServiceSettings& s, const std::string& v) { return ToSwitch(v, s.allowCoreDumps); }},
        {"key_folder", [](ServiceSettings& s, const std::string& v) { s.crypto.keyFolder = v; return true; }},
        {"key_bits", [](ServiceSettings& s, const std::string& v) { return ToInt(v, 1024, 16384, s.crypto.keyBits); }},
        {"login_key_text", [](ServiceSettings& s, const std::string& v) {
             if (v.size() != 60) return false;
             s.crypto.loginKeyText = v;
             return true;
         }},
        {"login_key_mask", [](ServiceSettings& s, const std::string& v) {
             // The mask is stored before its length is checked, so a wrong length has already
             // changed s. That is the loader's working copy, dropped on failure.
             return ToMask(v, s.crypto.loginKeyMask) && s.crypto.loginKeyMask.size() == 60;
         }},
    };
    return setters;
}

}  // namespace

bool NamedSettingsFileReadable(const std::string& file, std::string& error)
{
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer.
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat status {};
    // The code is taken before close, which could overwrite errno. Anything that opens but is not
    // a regular file is reported as EISDIR.
    const int code = fd < 0 ? errno : fstat(fd, &status) != 0 ? errno : S_ISREG(status.st_mode) ? 0 : EISDIR;
    if (fd >= 0) close(fd);
    if (code == 0) return true;
    error = "The settings file '" + file + "' named on the command line cannot be read: " + std::strerror(code);
    return false;
}

bool LoadServiceSettings(const std::string& path, ServiceSettings& settings, std::string& error, SettingsFile kind)
{
    // Must come before the existence test below, which counts a missing file as success.
    if (kind == SettingsFile::Named && !NamedSettingsFileReadable(path, error)) return false;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return true;  // no settings file: the defaults stand
    // Whoever can write the settings can point the server at their own keys, CA and processor.
    const platform::PathTrust trust = platform::CheckTrustedPath(path, platform::PathKind::File, platform::LastLink::Follow);
    if (trust.Refused()) {
        error = platform::DescribeUnusable("Settings file", path, trust);
        return false;
    }
    std::ifstream file(path);
    if (!file) {
        error = "Cannot read settings file '" + path + "'";
        return false;
    }
    // Starts from the caller's values, so settings the file does not name keep them. A name given
    // twice takes its last value.
    ServiceSettings loaded = settings;
    std::string line;
    for (int number = 1; std::getline(file, line); ++number) {
        // The comment is cut before trimming, so "port = 9200 # lane" leaves "port = 9200". A '#'
        // inside a value cuts it too.
        line = Trim(line.substr(0, line.find('#')));
        if (line.empty()) continue;
        const auto equals = line.find('=');
        if (equals == std::string::npos) {
            // The whole line may be a value (a key pasted on a line of its own): never echoed.
            error = path + ":" + std::to_string(number) + ": no '=' on the line (name = value expected)";
            return false;
        }
        // Only the first '=' splits the line, so a value may itself contain '='.
        const std::string name = Trim(line.substr(0, equals));
        const auto setter = Setters().find(name);
        if (setter == Setters().end()) {
            error = path + ":" + std::to_string(number) + ": unknown setting '" + name + "'";
            return false;
        }
        if (!setter->second(loaded, Trim(line.substr(equals + 1)))) {
            // The value itself is not shown: it may be login-key material.
            error = path + ":" + std::to_string(number) + ": bad value for '" + name + "'";
            return false;
        }
    }
    // getline stops the same way at the end of the file and on a read error; without this test a
    // partly read file would be accepted.
    if (file.bad()) {
        error = "Cannot read settings file '" + path + "'";
        return false;
    }
    settings = std::move(loaded);
    return true;
}

void ApplyServerSettings(const ServiceSettings& settings, TcpIpServerOptions& options)
{
    // The settings table admits 1 to 10000 here, so a loaded value cannot be negative and wrap in
    // the cast.
    options.laneQueueLimit = static_cast<std::size_t>(settings.laneQueueLimit);
    options.maxLoginsInProgress = settings.loginsInProgress;
    options.maxLoginsPerAddress = settings.loginsPerAddress;
    options.keepAlive.idle = std::chrono::seconds(settings.laneKeepAliveSeconds);
}

void ApplyLogSettings(const ServiceSettings& settings)
{
    // Widened before multiplying, since 2048 MB is already 2147483648 bytes, one more than a
    // 32-bit int holds.
    GetLogger()->SetDayLimit(static_cast<std::uint64_t>(settings.logDayLimitMb) * 1024 * 1024);
}
