// zorvik_lane: one point-of-sale lane on the command line. It connects, logs in with the server's
// login-key material (from the server's settings file) and the client/server password (best from
// a file), sends one encrypted transaction made of KEY=VALUE items, and prints the queued notice
// and the decrypted reply.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/ServiceSettings.h"
#include "platform/SecureFile.h"
#include "tools/ToolCommandLine.h"
#include "tools/common/LaneRequest.h"
#include "tools/common/PosClient.h"

namespace {

constexpr const char* kUsage =
    "usage: zorvik_lane [--host H] [--port N] [--settings FILE] [--password-file PWFILE] [--lane ID] KEY=VALUE ...\n"
    "       zorvik_lane --help | --version\n"
    "  e.g. zorvik_lane TranCode=Sale AcctNo=6050110000001234 Purchase=12.34\n"
    "  FILE is the server's settings file (login-key material; default ZorvikServer.conf);\n"
    "  PWFILE holds the client/server password on its first line (--password PW also works, but\n"
    "  shows the password to every user's ps and keeps it in the shell's history);\n"
    "  the items go over defaults that make a PrePaid request (TranType=PrePaid, InvoiceNo=1, ...).\n"
    "  H and N: the server (default 127.0.0.1 and 9100). Exit status: 0 when a reply came, 1 when\n"
    "  none did, 2 for a wrong command line or a settings file that cannot be read.\n";
// A password file holds one short line; anything far longer is not one.
constexpr std::size_t kMaxPasswordFileBytes = 4096;


struct Options {
    std::string host = "127.0.0.1";
    int port = 9100;
    std::string settingsFile = "ZorvikServer.conf";
    bool settingsNamed = false;  // named: it must be there, or the login-key material would be the defaults
    std::string password;
    std::string passwordFile;
    std::string lane = "LANE01";
    std::vector<std::string> items;
};

// A port is 1 to 65535 written in digits alone; 0 for anything else.
int PortOf(const std::string& text)
{
    char* end = nullptr;
    const long port = std::strtol(text.c_str(), &end, 10);
    return !text.empty() && *end == '\0' && port > 0 && port <= 65535 ? static_cast<int>(port) : 0;
}

Asked ReadOptions(int argc, char** argv, Options& options)
{
    if (const Asked asked = AskedForHelpOrVersion(argc, argv); asked != Asked::Run) return asked;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name.rfind("--", 0) != 0) {
            options.items.push_back(name);
            continue;
        }
        if (i + 1 >= argc) return Asked::Wrong;
        const std::string value = argv[++i];
        if (name == "--host") {
            options.host = value;
        } else if (name == "--port") {
            options.port = PortOf(value);
        } else if (name == "--settings") {
            options.settingsFile = value;
            options.settingsNamed = true;
        } else if (name == "--password") {
            options.password = value;
        } else if (name == "--password-file") {
            options.passwordFile = value;
        } else if (name == "--lane") {
            options.lane = value;
        } else {
            return Asked::Wrong;
        }
    }
    const bool onePassword = options.password.empty() || options.passwordFile.empty();
    return onePassword && !options.items.empty() && options.port > 0 ? Asked::Run : Asked::Wrong;
}

// The password is the file's first line, without its line end. The file may be a link (secret
// stores often hand out links): it is read where the link leads.
bool ReadPasswordFile(const std::string& path, std::string& password, std::string& error)
{
    std::error_code resolving;
    const std::filesystem::path resolved = std::filesystem::canonical(path, resolving);
    std::string text;
    const int code = resolving ? resolving.value() : platform::ReadFileBounded(resolved, kMaxPasswordFileBytes, text);
    if (code != 0) {
        error = "cannot read the password file '" + path + "': " + std::strerror(code);
        return false;
    }
    password = text.substr(0, text.find('\n'));
    if (!password.empty() && password.back() == '\r') password.pop_back();
    return true;
}

int Fail(const char* what)
{
    std::fprintf(stderr, "zorvik_lane: %s\n", what);
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    if (const int status = AnswerCommandLine(ReadOptions(argc, argv, options), "zorvik_lane", kUsage); status >= 0) return status;
    ServiceSettings settings;
    std::string error;
    LaneItems items;
    const SettingsFile kind = options.settingsNamed ? SettingsFile::Named : SettingsFile::Optional;
    if (!LoadServiceSettings(options.settingsFile, settings, error, kind) || !BuildLaneItems(options.items, items, error) ||
        (!options.passwordFile.empty() && !ReadPasswordFile(options.passwordFile, options.password, error))) {
        std::fprintf(stderr, "zorvik_lane: %s\n", error.c_str());
        return 2;
    }
    PosClientOptions clientOptions;
    clientOptions.host = options.host;
    clientOptions.port = options.port;
    clientOptions.loginKeyText = settings.crypto.loginKeyText;
    clientOptions.loginKeyMask = settings.crypto.loginKeyMask;
    clientOptions.readTimeout = std::chrono::milliseconds(60000);  // the processor may take 35 s
    PosClient lane(clientOptions);
    if (!lane.Connect()) return Fail("cannot connect");
    if (!lane.Login("0123456789ABCDEF", options.password)) return Fail("login refused");
    if (!lane.SendEncryptedRequest(options.lane, LaneRequestBody(items))) return Fail("cannot send");
    PosReply reply;
    if (!lane.ReadReply(reply)) return Fail("no answer");
    std::printf("%s\n", reply.text.c_str());
    if (reply.text.rfind("Queued:", 0) == 0 && !lane.ReadReply(reply)) return Fail("no reply after the queued notice");
    std::printf("%s\n", reply.document.c_str());
    std::printf("Result: %06d %s%s%s\n", reply.code, reply.status.c_str(), reply.text.empty() ? "" : " ", reply.text.c_str());
    return 0;
}
