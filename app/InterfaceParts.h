// The two interfaces that the traffic view starts and stops, as small abstract parts: the processor
// gateway and the point-of-sale server. The program's parts wrap CProcessorInterface and
// CTcpIpServer; tests put fakes in their place.
#pragma once

#include <functional>
#include <memory>
#include <string>

class IProcessorPart {
public:
    virtual ~IProcessorPart() = default;
    virtual bool Start() = 0;  // blocks until the dispatcher runs or the start failed
    virtual void Stop() = 0;   // may wait up to its limit for busy workers
    virtual std::string GetLastErrorText() const = 0;
};

class IServerPart {
public:
    // Waits for every connection thread to end.
    virtual ~IServerPart() = default;
    virtual int Start() = 0;         // 0: accepting; else the failed step
    virtual int StopAccepting() = 0;  // 1: the accept thread had to be forced
    virtual void SetGoingDown() = 0;
    virtual int GetConnectionCount() const = 0;
    virtual std::string GetListenAddress() const = 0;
    virtual int GetBoundPort() const = 0;
};

class IProcessorEvents;

// Makes the processor part; the workers tell their traffic to events.
using ProcessorPartFactory = std::function<std::unique_ptr<IProcessorPart>(std::shared_ptr<IProcessorEvents> events)>;
// Makes the server part for a start; null when it cannot be made (no memory).
using ServerPartFactory = std::function<std::unique_ptr<IServerPart>()>;
