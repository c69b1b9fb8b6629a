// The traffic view without its list widget: it owns the interfaces and runs their life cycle
// (Down, Starting, Running, Stopping), keeps the title and the traffic lines in its model, and
// answers the frame's close request. User-interface thread only, except where a member says.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "app/InterfaceParts.h"
#include "app/LauncherChannel.h"
#include "app/Prompts.h"
#include "app/ShellHost.h"
#include "app/TrafficModel.h"
#include "gateway/ProcessorInterface.h"

enum class InterfaceState { Down, Starting, Running, Stopping };

// The close request's answers (the frame closes only on kCloseAgreed).
inline constexpr int kCloseAgreed = 0;
inline constexpr int kCloseVetoed = 1;  // the user kept the program running
inline constexpr int kCloseHeld = 2;    // a start or stop runs; the close is made once it ends

// Texts of the view.
inline constexpr const char* kTextConfigurationNotSet = "Configuration not Set! - Use Setup | Merchant Parameters";
inline constexpr const char* kTextConfigurationProblem = "Problem reading Configuration File - Use Setup | Merchant Parameters";
inline constexpr const char* kTextCloseQuestion = "There are Client connections in Process.\rAre you SURE you want to do this?";
inline constexpr const char* kTextAuthRequestSent = "Sending Auth Request to Quendal.";
inline constexpr const char* kTextAuthResponseReceived = "Auth Response Received from Quendal.";

struct ZorvikViewOptions {
    bool startedAsService = false;
    bool startedByLauncher = false;
    std::string deviceId;
    std::chrono::milliseconds startPause{50};
    std::chrono::milliseconds statusInterval{500};
    std::chrono::milliseconds stopStep{500};    // connection-count poll while stopping
    std::chrono::milliseconds stopGrace{5000};  // after the last connection ended
};

// What the view is built from; the parts are made by the application (or a test).
struct ZorvikViewParts {
    ProcessorPartFactory makeProcessor;
    ServerPartFactory makeServer;
    LauncherChannelFactory makeLauncherChannel;  // empty: no channel can be started
};

class CZorvikView {
public:
    CZorvikView(IShellHost& host, CPrompts& prompts, ZorvikViewOptions options, ZorvikViewParts parts);
    // Deletes a server still present, stops the launcher channel and the processor gateway.
    ~CZorvikView();
    CZorvikView(const CZorvikView&) = delete;
    CZorvikView& operator=(const CZorvikView&) = delete;

    // Posts the start of the interfaces: they start from the loop, after start-up has ended.
    void OnInitialUpdate();
    void StartInterfaces();
    void StopInterfaces();
    // The setup dialog's OK: stop and start again (no question about connected clients).
    void RestartInterfaces();
    // The frame's close request: kCloseAgreed after the interfaces (and the launcher channel) stopped.
    int OnStopInterfaces();
    void UpdateStatusLine();
    void AddTrafficLine(const std::string& text);
    void ShowOffline();
    bool CheckConfiguration();

    // Any thread.
    InterfaceState GetState() const { return m_state.load(); }
    CTrafficModel& GetModel() { return m_model; }
    // What the processor's workers call, on their threads: each posts a traffic line. Null when
    // nobody reads the lines (no window shows them and no launcher asks for them).
    std::shared_ptr<IProcessorEvents> GetProcessorEvents() const;
    // Called on the user-interface thread when a start has ended (running or not).
    void SetStartFinishedHandler(std::function<void(bool running)> handler) { m_onStartFinished = std::move(handler); }

    // User-interface thread: live client connections (0 without a server).
    int GetConnectionCount() const;
    void StopLauncherChannel();

private:
    class EventSink;

    bool RunStartSteps(IProgressDisplay& progress);
    bool StartProcessor();
    bool StartServer();
    void StopSteps();
    void StartLauncherChannel();
    void WaitForConnections();
    void FinishStart(bool running);

    IShellHost& m_host;
    CPrompts& m_prompts;
    const ZorvikViewOptions m_options;
    ZorvikViewParts m_parts;
    CTrafficModel m_model;
    std::shared_ptr<EventSink> m_sink;
    std::unique_ptr<IProcessorPart> m_processor;
    std::unique_ptr<IServerPart> m_pServer;  // present while the interfaces run
    std::unique_ptr<ILauncherChannel> m_pipeThread;
    std::atomic<InterfaceState> m_state{InterfaceState::Down};
    bool m_bClosePending = false;
    int m_statusTimer = 0;
    std::function<void(bool)> m_onStartFinished;
};
