// Wrappers of CProcessorInterface and CTcpIpServer behind the view's part interfaces.
#include "app/ProgramParts.h"

#include "gateway/ProcessorInterface.h"
#include "server/TcpIpServer.h"

namespace {

// Holds the processor by value, so destroying the part through its interface destroys the
// processor too.
class CProcessorPart : public IProcessorPart {
public:
    explicit CProcessorPart(ProcessorInterfaceOptions options) : m_processor(std::move(options)) {}
    bool Start() override { return m_processor.Start(); }
    void Stop() override { m_processor.Stop(); }
    std::string GetLastErrorText() const override { return m_processor.GetLastErrorText(); }

private:
    CProcessorInterface m_processor;
};

class CServerPart : public IServerPart {
public:
    explicit CServerPart(TcpIpServerOptions options) : m_server(std::move(options)) {}
    int Start() override { return m_server.Start(); }
    int StopAccepting() override { return m_server.StopAccepting(); }
    void SetGoingDown() override { m_server.SetGoingDown(); }
    int GetConnectionCount() const override { return m_server.GetConnectionCount(); }
    // A copy of the address from the server's options, whereas the port below is asked of the
    // server itself.
    std::string GetListenAddress() const override { return m_server.Options().listenAddress; }
    int GetBoundPort() const override { return m_server.GetBoundPort(); }

private:
    CTcpIpServer m_server;  // its destructor waits for the connection threads
};

}  // namespace

ZorvikViewParts MakeProgramViewParts(const ProgramPartsContext& context)
{
    ZorvikViewParts parts;
    // Copied by value, so context.settings must not be null here but need not outlive this call;
    // later changes to the original do not reach the parts.
    const ServiceSettings settings = *context.settings;
    // Each call builds a separate processor from the captured copies.
    parts.makeProcessor = [context, settings](std::shared_ptr<IProcessorEvents> events) -> std::unique_ptr<IProcessorPart> {
        ProcessorInterfaceOptions options;
        options.maxCallsInFlight = static_cast<std::size_t>(settings.processorWorkers);
        options.processorIdleLimit = std::chrono::seconds(settings.processorIdleSeconds);
        options.startedAsService = context.startedAsService;
        options.startedByLauncher = context.startedByLauncher;
        options.events = std::move(events);
        // Only the pointer is copied into the callback, so the prompts object must outlive every
        // processor made here.
        CPrompts* prompts = context.prompts;
        // The third argument is ignored, and no time-out is passed on: ReportMessage then uses its
        // default of 0, so a shown report waits for the click.
        options.reportMessage = [prompts](const std::string& text, bool log, bool) { prompts->ReportMessage(text, log); };
        return std::make_unique<CProcessorPart>(std::move(options));
    };
    parts.makeServer = [settings]() -> std::unique_ptr<IServerPart> {
        TcpIpServerOptions options;
        options.listenAddress = settings.listenAddress;
        options.port = settings.port;
        options.onQueued = NotifyTransactionQueued;
        ApplyServerSettings(settings, options);
        try {
            return std::make_unique<CServerPart>(std::move(options));
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    };
    return parts;
}
