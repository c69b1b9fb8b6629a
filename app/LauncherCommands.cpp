// Answering one launcher request; every reply is cut to the reply buffer and terminated.
#include "app/LauncherCommands.h"

#include <cstring>
#include <string_view>

#include "app/TrafficModel.h"
#include "core/ParamSettings.h"

// Turns one request string into one reply. OnLauncherCommand unpacks userData and owns the
// caller's buffer, Answer matches the command and picks the text, and two helpers build the
// traffic and settings replies. The object keeps nothing between requests but its context, so
// titles, lines and parameters are fetched anew for each one.
CLauncherCommands::CLauncherCommands(LauncherCommandContext context) : m_context(std::move(context)) {}

void CLauncherCommands::OnLauncherCommand(void* userData, const char* request, char* reply, int replySize)
{
    if (userData == nullptr || request == nullptr || reply == nullptr || replySize <= 0) return;
    // Terminated before anything can throw, so the catch below can simply return and still leave a
    // valid string.
    reply[0] = '\0';
    std::string answer;
    try {
        answer = static_cast<const CLauncherCommands*>(userData)->Answer(request, static_cast<std::size_t>(replySize));
    } catch (...) {
        return;  // out of memory or a model that cannot be read: the empty reply
    }
    const std::size_t length = std::min(answer.size(), static_cast<std::size_t>(replySize) - 1);
    std::memcpy(reply, answer.data(), length);
    reply[length] = '\0';
}

std::string CLauncherCommands::Answer(const char* request, std::size_t replySize) const
{
    // Zero minus one would wrap to a huge limit, as the size is unsigned.
    if (replySize == 0) return {};
    const std::size_t limit = replySize - 1;
    const std::string_view text(request);
    const std::string_view prefix(kLauncherCommandPrefix);
    // The size test comes first so that the index just past the prefix is in range: "COMMAND"
    // alone is refused, while "COMMAND" and RS with nothing after passes and matches no command.
    if (text.size() <= prefix.size() || text.substr(0, prefix.size()) != prefix || text[prefix.size()] != kLauncherRS)
        return {};
    const std::string_view command = text.substr(prefix.size() + 1);
    std::string answer;
    if (command == "APP NAME") {
        answer = kAppNameReply;
    } else if (command == "APP CAPTION") {
        answer = m_context.model->GetTitle();
    } else if (command == "APP SETTINGS FORM") {
        answer = SettingsForm();
    } else if (command == "APP LOG LOCATION") {
        answer = m_context.logFolder;
    } else if (command == "APP VIEW") {
        answer = TrafficLines(limit);
    }
    if (answer.size() > limit) answer.resize(limit);
    return answer;
}

// The lines newest first, joined by US, whole lines only within the limit.
std::string CLauncherCommands::TrafficLines(std::size_t limit) const
{
    std::string joined;
    bool first = true;
    for (const std::string& line : m_context.model->GetLines()) {
        const std::size_t needed = line.size() + (first ? 0 : 1);
        // With limit 10 and lines of 4, 5 and 3 characters, the first two fill 4 + 1 + 5 = 10 and
        // the third ends the loop. A first line over the limit gives an empty reply.
        if (joined.size() + needed > limit) break;
        if (!first) joined += kLauncherUS;
        joined += line;
        first = false;
    }
    return joined;
}

std::string CLauncherCommands::SettingsForm() const
{
    std::string pathOrError;
    if (m_context.takeSnapshot(m_context.readParams(), pathOrError)) return pathOrError;
    return std::string(kLauncherErrorPrefix) + kLauncherRS + pathOrError;
}
