// A lane's request: the whole road through the envelope (prefix, type, session-key block and
// decryption), or the decrypted body alone through parsing, validation, the processor mapping and
// the error reply. The first input byte picks which.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/CryptoService.h"
#include "core/Globals.h"
#include "core/TransactionRecord.h"
#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // A session key block is opened with the exchange key: the service runs on a throw-away key.
    return StartThrowAwayCrypto();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    CTransactionRecord record;
    record.m_strClientId = "127.0.0.1:1";
    if ((data[0] & 1) == 0) {
        record.SetRequest(text);
    } else {
        record.m_nKind = RK_TRANSACTION;
        record.m_strRequest = text;
        record.ParseIfDecoded();
    }
    FUZZ_CHECK(record.m_nResultCode > 0);
    if (record.m_nKind == RK_TRANSACTION && record.m_nTranCode != 0) record.BuildProcessorRequest();
    const std::string reply = record.BuildErrorReply();
    // The trace data of a malformed request is echoed, never more of it than the request had.
    FUZZ_CHECK(record.m_strTraceData.size() <= text.size());
    (void)reply;
    SettleLog();
    return 0;
}
