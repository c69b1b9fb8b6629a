// zorvik_demo_processor: a stand-in for the card processor's web service on 127.0.0.1, for trying
// the server without a processor account. TLS with a certificate made on first use in its folder
// (the server trusts it through its ca_file setting); answers from in-memory demo card accounts.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/SecureFile.h"
#include "tools/DemoBank.h"
#include "tools/ToolCommandLine.h"
#include "tools/common/FakeProcessor.h"
#include "tools/common/ServerIdentity.h"

namespace {

// The default folder and port in this text are repeated from Options; change both together.
constexpr const char* kUsage =
    "usage: zorvik_demo_processor [--folder DIR] [--port N] [--port-file FILE]\n"
    "       zorvik_demo_processor --help | --version\n"
    "  A stand-in for the card processor on 127.0.0.1, for trying the server out (demo accounts in\n"
    "  memory, never real cards); SIGTERM or SIGINT stops it.\n"
    "  DIR holds the certificate files (made on first use; default demo-processor): ca.pem, the\n"
    "  certificate the server trusts through its ca_file setting, server.pem and server-key.pem;\n"
    "  N is the port on 127.0.0.1 (default 9443; 0: any free port, written to FILE).\n"
    "  Exit status: 0 after a stop, 1 when it cannot start, 2 for a wrong command line.\n";


struct Options {
    std::string folder = "demo-processor";
    int port = 9443;
    std::string portFile;
};

// Reads the arguments as name and value pairs over the defaults; a repeated option takes its last
// value. Options may be partly filled when the result is Wrong.
Asked ReadOptions(int argc, char** argv, Options& options)
{
    // Must come first: "--help" stands alone without a value, and the pair count at the end would
    // refuse it.
    if (const Asked asked = AskedForHelpOrVersion(argc, argv); asked != Asked::Run) return asked;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const std::string value = argv[i + 1];
        if (name == "--folder") {
            options.folder = value;
        } else if (name == "--port") {
            char* end = nullptr;
            const long port = std::strtol(value.c_str(), &end, 10);
            // The whole value must be a number: "94x" stops at the "x" and is refused. An empty
            // value also leaves end at the terminator, so it needs its own test. A number too big
            // for long comes back as the largest long and fails the range check.
            if (value.empty() || *end != '\0' || port < 0 || port > 65535) return Asked::Wrong;
            options.port = static_cast<int>(port);
        } else if (name == "--port-file") {
            options.portFile = value;
        } else {
            return Asked::Wrong;
        }
    }
    // The program's name counts in argc, so complete pairs make it odd. "--port" without a value
    // gives 2: the loop never looks at it, and it is refused here.
    return argc % 2 == 1 ? Asked::Run : Asked::Wrong;
}

// The result goes in as it is, without escaping, so it must already be well-formed XML.
std::string SoapAnswer(const std::string& result)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
           "<soap:Body>" + result + "</soap:Body></soap:Envelope>";
}

// The caller must have blocked both signals already. One that arrived during start-up is then
// still pending, and sigwait returns with it at once.
int WaitForStopSignal()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    int received = 0;
    sigwait(&signals, &received);
    return received;
}

}  // namespace

int main(int argc, char** argv)
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    // Threads started later inherit this mask. Without it, a signal's default action would end the
    // process before the processor is stopped.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // before any thread: only sigwait takes them

    Options options;
    // A negative status means go on and serve; other values are the exit status.
    if (const int status = AnswerCommandLine(ReadOptions(argc, argv, options), "zorvik_demo_processor", kUsage); status >= 0) return status;
    std::string error;
    FakeProcessorOptions processorOptions;
    processorOptions.identity = LoadOrMakeServerIdentity(options.folder, error);
    if (!processorOptions.identity) {
        std::fprintf(stderr, "zorvik_demo_processor: %s\n", error.c_str());
        return 1;
    }
    processorOptions.port = options.port;
    processorOptions.maxRecorded = 0;  // a long run keeps nothing of what it was sent
    processorOptions.maxConnections = 256;
    FakeProcessor processor(processorOptions);
    CDemoBank bank;
    // The script holds a reference to bank, which is destroyed before processor because it is
    // declared after it. The processor must therefore be stopped before main returns once it has
    // started.
    processor.SetScript([&bank](const FakeRequest& request) {
        return FakeAnswer::Text(HttpAnswer("200 OK", SoapAnswer(bank.Answer(request.body))));
    });
    if (!processor.Start()) {
        std::fprintf(stderr, "zorvik_demo_processor: cannot listen on 127.0.0.1:%d\n", options.port);
        return 1;
    }
    // Replaced whole, never written through a link that stands at the name.
    if (!options.portFile.empty()) {
        // Written only after Start has succeeded, so whoever waits for the file finds a port that
        // is already open. It takes the number from the processor, because the option may be 0.
        if (const int code = platform::WriteFileAtomically(options.portFile, std::to_string(processor.Port()) + "\n"); code != 0) {
            std::fprintf(stderr, "zorvik_demo_processor: cannot write %s: %s\n", options.portFile.c_str(), std::strerror(code));
            processor.Stop();
            return 1;
        }
    }
    std::printf("Demo processor on 127.0.0.1:%d (trust %s/%s)\n", processor.Port(), options.folder.c_str(), kIdentityCaFile);
    // Into a pipe or file, stdout is buffered in full, and the line would stay unseen while main
    // waits for a signal.
    std::fflush(stdout);
    WaitForStopSignal();
    processor.Stop();
    return 0;
}
