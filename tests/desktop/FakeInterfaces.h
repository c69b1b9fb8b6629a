// Stand-ins for the processor gateway and the point-of-sale server, for running the real traffic
// view in the frame without a network: the processor always starts (slowly, when its gate is set),
// the server reports as many connected lanes as the test sets, and they leave once told the server
// is going down.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "app/InterfaceParts.h"
#include "app/ZorvikView.h"
#include "gateway/ProcessorInterface.h"
#include "platform/Event.h"

namespace desktop_test {

// Holds the processor's start, as a slow connection test does, until opened or its limit passes.
struct StartGate {
    platform::Event open{platform::Event::ResetMode::Manual};
    std::chrono::milliseconds limit{0};  // 0: the start does not wait
    std::atomic<bool> holding{false};    // a start is waiting at the gate
};

class FakeProcessor : public IProcessorPart {
public:
    FakeProcessor(std::atomic<int>& starts, StartGate& gate) : m_starts(starts), m_gate(gate) {}
    bool Start() override
    {
        ++m_starts;
        if (m_gate.limit.count() > 0) {
            m_gate.holding = true;
            m_gate.open.Wait(m_gate.limit);
            m_gate.holding = false;
        }
        return true;
    }
    void Stop() override {}
    std::string GetLastErrorText() const override { return ""; }

private:
    std::atomic<int>& m_starts;
    StartGate& m_gate;
};

class FakeServer : public IServerPart {
public:
    explicit FakeServer(std::atomic<int>& connections) : m_connections(connections) {}
    int Start() override { return 0; }
    int StopAccepting() override { return 0; }
    void SetGoingDown() override { m_connections = 0; }
    int GetConnectionCount() const override { return m_connections; }
    std::string GetListenAddress() const override { return "127.0.0.1"; }
    int GetBoundPort() const override { return 9100; }

private:
    std::atomic<int>& m_connections;
};

// The view's parts and quick timings; the processor's event sink lands in events.
struct FakeInterfaces {
    std::atomic<int> connections{0};
    std::atomic<int> processorStarts{0};
    StartGate startGate;
    std::shared_ptr<IProcessorEvents> events;

    ZorvikViewParts Parts()
    {
        ZorvikViewParts parts;
        parts.makeProcessor = [this](std::shared_ptr<IProcessorEvents> sink) {
            events = std::move(sink);
            return std::make_unique<FakeProcessor>(processorStarts, startGate);
        };
        parts.makeServer = [this] { return std::make_unique<FakeServer>(connections); };
        return parts;
    }
    static ZorvikViewOptions QuickOptions()
    {
        ZorvikViewOptions options;
        options.startPause = std::chrono::milliseconds(0);
        options.statusInterval = std::chrono::milliseconds(50);
        options.stopStep = std::chrono::milliseconds(10);
        options.stopGrace = std::chrono::milliseconds(20);
        return options;
    }
};

}  // namespace desktop_test
