// The launcher's query channel as the traffic view sees it: started at the first start of the
// interfaces when the launcher started the program, left running across restarts, stopped when
// the program closes. The channel's own thread reads the view's model (title and traffic lines).
#pragma once

#include <functional>
#include <memory>
#include <string>

class CTrafficModel;

class ILauncherChannel {
public:
    virtual ~ILauncherChannel() = default;
    virtual bool IsStarted() const = 0;
    // False when it cannot start; GetLastErrorCode then tells the system's code.
    virtual bool Start() = 0;
    virtual int GetLastErrorCode() const = 0;
    // Ends the channel's thread; harmless when not started.
    virtual void Stop() = 0;
};

// What a channel is made from: the model it reads and the application's facts.
struct LauncherChannelContext {
    CTrafficModel* model = nullptr;  // outlives the channel
    std::string deviceId;
    bool startedAsService = false;
};

using LauncherChannelFactory = std::function<std::unique_ptr<ILauncherChannel>(const LauncherChannelContext&)>;
