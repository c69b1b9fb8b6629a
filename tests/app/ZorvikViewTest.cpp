// The interfaces' life cycle with fake parts: a good start's order and log lines, each way a start
// ends with the interfaces down, the close question and its veto, a close held while a start
// runs, the stop's waits, the launcher channel, and traffic posted from other threads.
#include "app/ZorvikView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "app/HeadlessHost.h"
#include "core/Globals.h"
#include "tests/app/ShellFakes.h"
#include "tests/core/CoreTestFiles.h"

namespace {

using namespace shell_test;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

constexpr const char* kProcessorError = "Failed to Connect to localhost! Socket Error Trying to Connect [3006]";

enum class Config { Set, Defaults, WrongVersion, NoConnect };

void StoreParameters(Config config)
{
    CParamSettings settings;
    settings.SetDefaults();
    CParamMap params = settings.GetParams();
    if (config != Config::Defaults) params.m_map[PARAM_TERMINAL_ID].SetValue("T1000");
    if (config == Config::NoConnect) params.m_map[PARAM_NO_CONNECT_ON_STARTUP].SetValue("Y");
    settings.SetParams(params);
    if (config == Config::WrongVersion) settings.m_strVersion = "3";
    ASSERT_TRUE(g_paramSettingsStore.SetParamSettings(settings));
}

class FakeChannel : public ILauncherChannel {
public:
    FakeChannel(CallLog& calls, bool canStart) : m_calls(calls), m_canStart(canStart) {}
    bool IsStarted() const override { return m_started; }
    bool Start() override
    {
        m_calls.push_back("channel.Start");
        m_started = m_canStart;
        return m_started;
    }
    int GetLastErrorCode() const override { return 5; }
    void Stop() override
    {
        m_calls.push_back("channel.Stop");
        m_started = false;
    }

private:
    CallLog& m_calls;
    bool m_canStart;
    bool m_started = false;
};

class ZorvikViewTest : public testing::Test {
protected:
    void SetUp() override { g_paramSettingsStore.SetMediumPath(m_folder.Path() / "ZorvikParams.dat"); }

    // The view with fake parts; the quiet flag makes it the service instance's.
    CZorvikView& MakeView(bool quiet = false, bool byLauncher = false, IShellHost* host = nullptr)
    {
        m_prompts = std::make_unique<FakePrompts>(quiet, m_log);
        ZorvikViewOptions options;
        options.startedAsService = quiet;
        options.startedByLauncher = byLauncher;
        options.startPause = 0ms;
        options.stopStep = 1ms;
        options.stopGrace = 5ms;
        ZorvikViewParts parts;
        parts.makeProcessor = [this](std::shared_ptr<IProcessorEvents> events) {
            m_events = std::move(events);
            auto processor = std::make_unique<FakeProcessor>(m_calls);
            m_processor = processor.get();
            return processor;
        };
        parts.makeServer = [this]() -> std::unique_ptr<IServerPart> {
            if (!m_serverCanBeMade) return nullptr;
            auto server = std::make_unique<FakeServer>(m_calls, m_serverStartResult, m_connections);
            m_server = server.get();
            return server;
        };
        parts.makeLauncherChannel = [this](const LauncherChannelContext& context) {
            EXPECT_NE(context.model, nullptr);
            return std::make_unique<FakeChannel>(m_calls, m_channelCanStart);
        };
        m_view = std::make_unique<CZorvikView>(host ? *host : m_host, *m_prompts, options, std::move(parts));
        return *m_view;
    }

    bool Logged(const std::string& line) const { return std::find(m_log.begin(), m_log.end(), line) != m_log.end(); }

    core_test::TempFolder m_folder{"view_test"};
    FakeHost m_host;
    Lines m_log;
    CallLog m_calls;
    std::unique_ptr<FakePrompts> m_prompts;
    FakeProcessor* m_processor = nullptr;
    std::shared_ptr<IProcessorEvents> m_events;  // what the processor's workers were given
    FakeServer* m_server = nullptr;
    bool m_serverCanBeMade = true;
    int m_serverStartResult = 0;
    bool m_channelCanStart = true;
    std::shared_ptr<std::atomic<int>> m_connections = std::make_shared<std::atomic<int>>(0);
    std::unique_ptr<CZorvikView> m_view;
};

TEST_F(ZorvikViewTest, GoodStartRunsTheStepsInOrderAndLogsThem)
{
    StoreParameters(Config::Set);
    CZorvikView& view = MakeView();
    view.OnInitialUpdate();
    EXPECT_EQ(view.GetState(), InterfaceState::Down) << "the start runs from the loop";
    m_host.RunTasks();

    EXPECT_EQ(view.GetState(), InterfaceState::Running);
    EXPECT_EQ(m_calls, (CallLog{"processor.Start", "server.Start"}));
    EXPECT_EQ(m_prompts->progress, (Lines{"Attempting to Connect to QUENDAL/KASTRELLA ...", "Initializing Client TCP/IP Interface...."}));
    EXPECT_EQ(m_log, (Lines{"TCP/IP Server (9100) initialized successfully.", "Listening on 127.0.0.1:9100",
                            "Interfaces initialized successfully."}));
    EXPECT_TRUE(m_prompts->reports.empty());
    EXPECT_FALSE(m_host.waitCursor);
    ASSERT_EQ(m_host.timers.size(), 1u);
    EXPECT_EQ(m_host.timers.begin()->second.first, 500ms);
    EXPECT_EQ(view.GetModel().GetTitle(), kOfflineTitle);
    m_host.timers.begin()->second.second();
    EXPECT_EQ(view.GetModel().GetTitle().rfind("  GIFTVexo XML 5.0 (Quendal) #Requests-> 0    #Sockets-> 0     ", 0), 0u)
        << view.GetModel().GetTitle();
}

TEST_F(ZorvikViewTest, NoConnectSwitchShowsNoConnectStage)
{
    StoreParameters(Config::NoConnect);
    CZorvikView& view = MakeView();
    view.StartInterfaces();
    EXPECT_EQ(view.GetState(), InterfaceState::Running);
    EXPECT_EQ(m_prompts->progress, (Lines{"Initializing Client TCP/IP Interface...."}));
}

// One way a start ends with the interfaces down.
struct FailedStartCase {
    const char* name;
    Config config;
    bool quiet;
    std::deque<bool> processorStarts;
    std::deque<int> answers;
    bool serverCanBeMade;
    int serverStartResult;
    CallLog calls;
    Lines shownReports;
    int questions;  // each "<error>\r\n   Retry?"
    Lines log;
    Lines failureLines;  // how each line on standard error starts (what failed, and the reason)
};

class FailedStartTest : public ZorvikViewTest, public testing::WithParamInterface<FailedStartCase> {};

TEST_P(FailedStartTest, LeavesTheInterfacesDownWithItsTexts)
{
    const FailedStartCase& c = GetParam();
    StoreParameters(c.config);
    CTransactionRecord queued;
    g_transactionQueue.Add(queued);
    m_serverCanBeMade = c.serverCanBeMade;
    m_serverStartResult = c.serverStartResult;
    CZorvikView& view = MakeView(c.quiet);
    m_processor->startResults = c.processorStarts;
    m_prompts->answers = c.answers;

    view.StartInterfaces();

    EXPECT_EQ(view.GetState(), InterfaceState::Down);
    EXPECT_EQ(m_calls, c.calls);
    EXPECT_EQ(m_prompts->reports, c.shownReports);
    ASSERT_EQ(m_prompts->questions.size(), static_cast<std::size_t>(c.questions));
    for (const Prompt& question : m_prompts->questions) {
        EXPECT_EQ(question, (Prompt{std::string(kProcessorError) + "\r\n   Retry?", false, IDYES}));
    }
    EXPECT_EQ(m_log, c.log);
    // Each failure also goes to standard error, shown or not, logged or not.
    ASSERT_EQ(m_prompts->failureLines.size(), c.failureLines.size());
    for (std::size_t n = 0; n < c.failureLines.size(); ++n) {
        EXPECT_EQ(m_prompts->failureLines[n].rfind(c.failureLines[n], 0), 0u) << m_prompts->failureLines[n];
    }
    EXPECT_TRUE(m_host.timers.empty());
    m_host.RunTasks();
    EXPECT_EQ(view.GetModel().GetTitle(), kOfflineTitle);
    // The queue is emptied only by a start that got past the configuration check.
    const bool configured = c.config == Config::Set;
    EXPECT_EQ(g_transactionQueue.GetCount(), configured ? 0 : 1);
    g_transactionQueue.RemoveAll();
}

const std::string kProcessorFailure = std::string(kFailureProcessorStart) + " (" + kProcessorError + ")";

const FailedStartCase kFailedStarts[] = {
    {"ConfigurationNotSet", Config::Defaults, false, {}, {}, true, 0, {}, {kTextConfigurationNotSet}, 0,
     {kTextConfigurationNotSet}, {kTextConfigurationNotSet}},
    {"VersionNotTwo", Config::WrongVersion, false, {}, {}, true, 0, {}, {kTextConfigurationProblem}, 0,
     {kTextConfigurationProblem}, {kTextConfigurationProblem}},
    {"ServiceConfigurationNotSetOnlyLogs", Config::Defaults, true, {}, {}, true, 0, {}, {}, 0, {kTextConfigurationNotSet},
     {kTextConfigurationNotSet}},
    {"RetryAnsweredYesThenNo", Config::Set, false, {false, false}, {IDYES, IDNO}, true, 0,
     {"processor.Start", "processor.Start", "processor.Stop"}, {}, 2, {"Interfaces Stopped."},
     {kProcessorFailure, kProcessorFailure}},
    // Nobody sees the question of the service instance: its log says why the start ended.
    {"ServiceTakesNoAtOnce", Config::Set, true, {false}, {}, true, 0, {"processor.Start", "processor.Stop"}, {}, 0,
     {kProcessorError, "Interfaces Stopped."}, {kProcessorFailure}},
    {"ServerCannotBeMade", Config::Set, false, {}, {}, false, 0, {"processor.Start", "processor.Stop"},
     {"Failed to Allocate memory for TCP/IP Server!"}, 0,
     {"Interfaces Stopped.", "Failed to Allocate memory for TCP/IP Server!"}, {"Failed to Allocate memory for TCP/IP Server!"}},
    {"ServerStartFails", Config::Set, false, {}, {}, true, 3,
     {"processor.Start", "server.Start", "server.Delete", "processor.Stop"}, {"Failed to start TCP/IP Server(9100)!"}, 0,
     {"Interfaces Stopped.", "Failed to initialize TCP/IP Server (9100) interface return code: 3."},
     {"Failed to start TCP/IP Server(9100)! (return code 3, listening on 127.0.0.1)"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, FailedStartTest, testing::ValuesIn(kFailedStarts),
                         [](const testing::TestParamInfo<FailedStartCase>& info) { return std::string(info.param.name); });

TEST_F(ZorvikViewTest, RetryAnsweredYesStartsAgainUntilTheProcessorStarts)
{
    StoreParameters(Config::Set);
    CZorvikView& view = MakeView();
    m_processor->startResults = {false, false, true};
    m_prompts->answers = {IDYES, IDYES};
    view.StartInterfaces();
    EXPECT_EQ(view.GetState(), InterfaceState::Running);
    EXPECT_EQ(m_prompts->questions.size(), 2u);
    EXPECT_EQ(m_calls, (CallLog{"processor.Start", "processor.Start", "processor.Start", "server.Start"}));
}

// The close request: no lanes, lanes with the question answered each way, the service's default.
struct CloseCase {
    const char* name;
    bool quiet;
    int connections;
    std::deque<int> answers;
    int result;
    int questions;
};

class CloseTest : public ZorvikViewTest, public testing::WithParamInterface<CloseCase> {};

TEST_P(CloseTest, AsksOnlyWhileLanesAreConnected)
{
    const CloseCase& c = GetParam();
    StoreParameters(Config::Set);
    CZorvikView& view = MakeView(c.quiet);
    view.StartInterfaces();
    m_calls.clear();
    m_connections->store(c.connections);
    m_prompts->answers = c.answers;

    EXPECT_EQ(view.OnStopInterfaces(), c.result);

    EXPECT_EQ(m_prompts->questions.size(), static_cast<std::size_t>(c.questions));
    if (c.questions > 0) {
        EXPECT_EQ(m_prompts->questions[0], (Prompt{kTextCloseQuestion, false, IDYES}));
    }
    if (c.result == kCloseVetoed) {
        EXPECT_TRUE(m_calls.empty());
        EXPECT_EQ(view.GetState(), InterfaceState::Running);
        return;
    }
    EXPECT_EQ(m_calls, (CallLog{"server.StopAccepting", "processor.Stop", "server.SetGoingDown", "server.Delete"}));
    EXPECT_EQ(m_prompts->progress.back(), "Shutting down Clients...");
    EXPECT_EQ(m_log.back(), "Interfaces Stopped.");
    EXPECT_EQ(view.GetState(), InterfaceState::Down);
    EXPECT_TRUE(m_host.timers.empty());
}

const CloseCase kCloses[] = {
    {"NoLanesNoQuestion", false, 0, {}, kCloseAgreed, 0},
    {"LanesAnsweredNoKeepsRunning", false, 2, {IDNO}, kCloseVetoed, 1},
    {"LanesAnsweredYesStops", false, 2, {IDYES}, kCloseAgreed, 1},
    {"ServiceTakesYes", true, 2, {}, kCloseAgreed, 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, CloseTest, testing::ValuesIn(kCloses),
                         [](const testing::TestParamInfo<CloseCase>& info) { return std::string(info.param.name); });

TEST_F(ZorvikViewTest, CloseDuringTheStartIsHeldUntilTheStartEnds)
{
    StoreParameters(Config::Set);
    CZorvikView& view = MakeView();
    int answer = -1;
    m_processor->duringStart = [&] {
        m_processor->duringStart = nullptr;
        answer = view.OnStopInterfaces();
    };
    view.StartInterfaces();

    EXPECT_EQ(answer, kCloseHeld);
    EXPECT_EQ(m_calls, (CallLog{"processor.Start", "server.Start"})) << "nothing stopped under the start";
    EXPECT_EQ(view.GetState(), InterfaceState::Running);
    EXPECT_EQ(m_host.closeRequests, 1) << "the held close is asked for again";
    EXPECT_EQ(view.OnStopInterfaces(), kCloseAgreed);
    EXPECT_EQ(view.GetState(), InterfaceState::Down);
}

TEST_F(ZorvikViewTest, CloseDuringTheRetryQuestionIsHeld)
{
    StoreParameters(Config::Set);
    CZorvikView& view = MakeView();
    m_processor->startResults = {false};
    m_prompts->answers = {IDNO};
    int answer = -1;
    m_prompts->whileAsking = [&] { answer = view.OnStopInterfaces(); };
    view.StartInterfaces();
    EXPECT_EQ(answer, kCloseHeld);
    EXPECT_EQ(view.GetState(), InterfaceState::Down);
    EXPECT_EQ(m_host.closeRequests, 1);
}

TEST_F(ZorvikViewTest, StopWaitsForTheLastLaneBeforeTheServerGoes)
{
    StoreParameters(Config::Set);
    CZorvikView& view = MakeView();
    view.StartInterfaces();
    FakeServer* server = m_server;
    server->lanesLeaveAtOnce = false;
    server->stopAcceptingResult = 1;
    m_connections->store(1);
    // A lane that takes a while to see the going-down flag.
    std::thread lane([server, connections = m_connections] {
        while (!server->goingDown) std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(20ms);
        connections->store(0);
    });
    m_calls.clear();
    view.StopInterfaces();
    lane.join();
    EXPECT_EQ(FakeServer::lanesAtDelete.load(), 0);
    EXPECT_EQ(m_calls, (CallLog{"server.StopAccepting", "processor.Stop", "server.SetGoingDown", "server.Delete"}));
    EXPECT_EQ(m_prompts->reports, (Lines{"Error Stopping TCP/IP Accept thread!"}));
    EXPECT_TRUE(Logged("Error Stopping TCP/IP Accept thread!"));
}

TEST_F(ZorvikViewTest, LauncherChannelStartsOnceAndStopsAtTheClose)
{
    StoreParameters(Config::Set);
    CZorvikView& view = MakeView(false, true);
    view.StartInterfaces();
    view.RestartInterfaces();
    EXPECT_EQ(std::count(m_calls.begin(), m_calls.end(), "channel.Start"), 1) << "a restart leaves it running";
    EXPECT_EQ(view.OnStopInterfaces(), kCloseAgreed);
    EXPECT_EQ(m_calls.back(), "channel.Stop");
}

TEST_F(ZorvikViewTest, LauncherChannelThatCannotStartIsLoggedAndTheStartGoesOn)
{
    StoreParameters(Config::Set);
    m_channelCanStart = false;
    CZorvikView& view = MakeView(false, true);
    view.StartInterfaces();
    EXPECT_TRUE(Logged("Failed to initialize Pipe Server. Interface return code: 5."));
    ASSERT_EQ(m_prompts->failureLines.size(), 1u);
    EXPECT_EQ(m_prompts->failureLines[0].rfind("Failed to initialize Pipe Server. Interface return code: 5. -- ", 0), 0u);
    EXPECT_EQ(view.GetState(), InterfaceState::Running);
}

TEST_F(ZorvikViewTest, WorkersTrafficArrivesAsPostedLinesAndStopsWithTheView)
{
    StoreParameters(Config::Set);
    CZorvikView& view = MakeView();
    const std::shared_ptr<IProcessorEvents> events = view.GetProcessorEvents();
    std::thread worker([events] {
        events->OnAuthRequestSent();
        events->OnAuthResponseReceived();
    });
    worker.join();
    EXPECT_TRUE(view.GetModel().GetLines().empty()) << "nothing is touched off the user-interface thread";
    m_host.RunTasks();
    const Lines lines = view.GetModel().GetLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].ends_with("] Auth Response Received from Quendal.")) << lines[0];
    EXPECT_TRUE(lines[1].ends_with("] Sending Auth Request to Quendal.")) << lines[1];

    events->OnAuthRequestSent();  // posted, then the view goes before the loop runs it
    m_view.reset();
    m_host.RunTasks();
    events->OnAuthRequestSent();  // a late worker after the view
    EXPECT_TRUE(m_host.tasks.empty());
}

// A worker's traffic wakes the loop only where the lines are read: a window shows them, or the
// launcher asks for them over its channel.
TEST_F(ZorvikViewTest, WorkersTrafficIsPostedOnlyWhereTheLinesAreRead)
{
    struct Case {
        const char* name;
        bool window;
        bool byLauncher;
        bool posted;
    };
    const Case cases[] = {
        {"desktop window", true, false, true},
        {"desktop window started by the launcher", true, true, true},
        {"no window", false, false, false},
        {"no window, started by the launcher", false, true, true},
    };
    StoreParameters(Config::Set);
    for (const Case& c : cases) {
        m_host.showsTrafficLines = c.window;
        MakeView(!c.window, c.byLauncher);
        m_host.tasks.clear();
        ASSERT_EQ(m_events != nullptr, c.posted) << c.name;
        EXPECT_EQ(m_view->GetProcessorEvents(), m_events) << c.name;
        if (m_events) {
            m_events->OnAuthRequestSent();
            m_events->OnAuthResponseReceived();
            EXPECT_EQ(m_host.tasks.size(), 2u) << c.name;
        }
        m_view.reset();
        m_events.reset();
        m_host.tasks.clear();
    }
}

TEST_F(ZorvikViewTest, ServiceLoopGivesTheWorkersNoTrafficToPost)
{
    CHeadlessHost host;
    MakeView(true, false, &host);
    EXPECT_EQ(m_events, nullptr);
    m_view.reset();  // before the loop it was built on
}

TEST_F(ZorvikViewTest, StatusUpdateWithoutServerLeavesTheTitle)
{
    CZorvikView& view = MakeView();
    view.GetModel().SetTitle("kept");
    view.UpdateStatusLine();
    EXPECT_EQ(view.GetModel().GetTitle(), "kept");
}

}  // namespace
