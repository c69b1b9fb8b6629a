// What the fuzz targets share: a check that stops the run with a message when an invariant of
// the code under test breaks (libFuzzer then keeps the input that did it), and a wait for the log.
#pragma once

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "core/CryptoService.h"
#include "core/Globals.h"
#include "core/Logger.h"

#define FUZZ_CHECK(condition)                                                              \
    do {                                                                                    \
        if (!(condition)) {                                                                 \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                   \
        }                                                                                   \
    } while (0)

// Lines logged by an input are freed by the writer thread; waiting for them keeps every input's
// allocations balanced, so that the leak check does not run (slowly) after each one.
inline void SettleLog()
{
    GetLogger()->Flush(std::chrono::seconds(5));
}

// Starts the crypto service on a throw-away key folder with a short key, for the targets whose code
// under test opens session keys or encrypts with the login key; 0 when it started, as libFuzzer wants.
inline int StartThrowAwayCrypto()
{
    CryptoSettings settings = CryptoSettings::Defaults();
    char folder[] = "/tmp/zorvik-fuzz-keys-XXXXXX";
    settings.keyFolder = mkdtemp(folder) ? folder : ".";
    settings.keyBits = 1024;
    g_cryptoService.Configure(settings);
    return g_cryptoService.StartCrypto() ? 0 : 1;
}
