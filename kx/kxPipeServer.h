// kxPipeServer: request/reply conversations over a local message socket (AF_UNIX SOCK_SEQPACKET,
// which keeps message boundaries) on one thread. Each client connection may carry any number of
// requests; each request gets exactly one reply from the owner's handler. The server knows no commands.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "kx/kxString.h"

// Sizes of a request and of the reply buffer, the terminating zero of a reply included.
inline constexpr int kxPipeBufferSize = 4096;
// Connections served at once; clients beyond wait in the listening backlog.
inline constexpr int kxPipeMaxInstances = 255;
// Modes of the socket folder: the own user alone, or the allowed group too.
inline constexpr unsigned kxPipeFolderModeOwner = 0700;
inline constexpr unsigned kxPipeFolderModeGroup = 0750;
inline constexpr gid_t kxPipeNoGroup = static_cast<gid_t>(-1);

// The handler writes a zero-terminated reply of at most replySize bytes, terminator included, into
// reply, whose first byte is already zero. It runs on the server's thread.
using kxPipeRequestHandler = void (*)(void* userData, const char* request, char* reply, int replySize);
// Where the server's refusals and failures are told; never given request or reply bytes.
using kxPipeLogSink = std::function<void(const kxString& line)>;

class kxPipeServer;

// One connected client: its socket and the two fixed buffers of its conversation.
class kxPipeInstance {
public:
    kxPipeInstance(int pipe, void* userData, kxPipeRequestHandler handler, kxPipeServer* server);
    ~kxPipeInstance();
    kxPipeInstance(const kxPipeInstance&) = delete;
    kxPipeInstance& operator=(const kxPipeInstance&) = delete;

    int m_hPipe;
    char m_request[kxPipeBufferSize + 1];
    char m_reply[kxPipeBufferSize];
    std::uint32_t m_cbToWrite = 0;  // reply length with its terminating zero; 0 before the first request
    void* m_pUserData;
    kxPipeServer* m_pServer;
    kxPipeRequestHandler m_pfnHandler;
    bool m_bWriting = false;        // a reply waits for the client to take it
    bool m_bAsked = false;          // at least one request came on this connection
    std::chrono::steady_clock::time_point m_writeSince;
    std::chrono::steady_clock::time_point m_waitSince;  // since when the next request is awaited
};

class kxPipeServer {
public:
    // Failed attempts in a row to make the listening socket before Run gives up, and the pause
    // after the first failure, doubled after each further one up to the longest pause.
    static constexpr int kMaxListenFailures = 8;
    static constexpr std::chrono::milliseconds kFirstPause{100};
    static constexpr std::chrono::milliseconds kLongestPause{3200};
    // How long a connection may wait with no request before it loses its place (see SetRequestWait).
    static constexpr std::uint32_t kDefaultRequestWait = 5000;

    // stopEvent: a descriptor that becomes readable when the owner wants Run to end (owned by the
    // caller). name: the socket's file name in the folder (copied). openToLocalUsers: the allowed
    // group may connect besides the server's own user.
    kxPipeServer(int stopEvent, const kxString& name, bool openToLocalUsers);
    ~kxPipeServer();  // closes every connection still open
    kxPipeServer(const kxPipeServer&) = delete;
    kxPipeServer& operator=(const kxPipeServer&) = delete;

    // How long a reply may wait for its client to take it before the connection is closed.
    void SetDefaultTimeout(std::uint32_t milliseconds) { m_dwDefaultTimeout = milliseconds; }
    // A connection that sends no request within this time after connecting is closed; one that
    // has asked before and waits this long for its next request is closed when all places are
    // taken and another client waits to connect.
    void SetRequestWait(std::uint32_t milliseconds) { m_dwRequestWait = milliseconds; }
    void SetOpenToLocalUsers(bool open) { m_bOpenToLocalUsers = open; }
    void SetUserData(void* userData) { m_pUserData = userData; }
    void SetRequestHandler(kxPipeRequestHandler handler) { m_pfnHandler = handler; }
    // ownsFolder: the folder is the server's own by its name, so an existing one is given the
    // access mode too; any other existing folder keeps its mode (one made by the server gets it).
    void SetFolder(const kxString& folder, bool ownsFolder = false)
    {
        m_strFolder = folder;
        m_bOwnsFolder = ownsFolder;
    }
    void SetAllowedGroup(gid_t group) { m_allowedGroup = group; }
    void SetLogSink(kxPipeLogSink sink) { m_log = std::move(sink); }
    void SetRetryPolicy(int maxFailures, std::chrono::milliseconds firstPause)
    {
        m_maxListenFailures = maxFailures;
        m_firstPause = firstPause;
    }

    // Serves clients on the calling thread until the stop event is readable: true then. False when
    // the socket path cannot be used or the listening socket failed kMaxListenFailures times in a row.
    bool Run();

    // The folder and file name joined; false with a reason when the path would not fit a socket
    // address (it is never cut).
    static bool BuildSocketPath(const kxString& folder, const kxString& name, kxString& path, kxString& error);
    // Makes the socket folder if missing and, when it made it or owns it, gives it the mode for
    // the access asked for; false with a reason when it is not a real folder of the server's user.
    static bool PrepareFolder(const kxString& folder, gid_t group, bool ownsFolder, kxString& error);

    // Number of open client connections (for the tests).
    std::size_t GetInstanceCount() const { return m_instances.size(); }
    kxPipeInstance* GetCurrentInstance() const { return m_pCurrentInstance; }

    // The steps of a conversation, called by Run.
    bool CreateInstance(const kxString& path, int& listener);
    bool Connect(int listener);
    void OnWriteComplete(int error, std::uint32_t bytes, kxPipeInstance* instance);
    void OnReadComplete(int error, std::uint32_t bytes, kxPipeInstance* instance);
    void CloseInstance(kxPipeInstance* instance);

private:
    struct Loop;
    bool Serve(Loop& loop);
    bool EnsureListener(Loop& loop);
    int PreparePoll(Loop& loop);
    void ServeListener(Loop& loop, short events);
    void ServeInstance(kxPipeInstance* instance, short events);
    bool IsOverdue(const kxPipeInstance& instance, std::chrono::steady_clock::time_point now) const;
    bool MakeRoom();
    static bool RemoveStaleSocket(const kxString& path, kxString& error);
    void ReadRequest(kxPipeInstance* instance);
    void WriteReply(kxPipeInstance* instance);
    bool IsPeerAllowed(int pipe);
    void CloseAll();
    void Tell(const kxString& line) const;
    void TellListenFailure(const kxString& line);
    gid_t EffectiveGroup() const { return m_bOpenToLocalUsers ? m_allowedGroup : kxPipeNoGroup; }

    int m_hStopEvent;
    bool m_bOpenToLocalUsers;
    std::uint32_t m_dwDefaultTimeout = 2000;
    std::uint32_t m_dwRequestWait = kDefaultRequestWait;
    kxString m_strName;
    kxString m_strFolder = ".";
    bool m_bOwnsFolder = false;
    kxString m_lastListenFailure;  // told once while the same failure repeats
    gid_t m_allowedGroup = kxPipeNoGroup;
    void* m_pUserData = nullptr;
    kxPipeInstance* m_pCurrentInstance = nullptr;  // the most recent connection while it is open
    kxPipeRequestHandler m_pfnHandler = nullptr;
    kxPipeLogSink m_log;
    int m_maxListenFailures = kMaxListenFailures;
    std::chrono::milliseconds m_firstPause = kFirstPause;
    std::vector<std::unique_ptr<kxPipeInstance>> m_instances;
};
