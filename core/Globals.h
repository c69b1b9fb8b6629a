// The process-wide service objects of the transaction core.
#pragma once

#include "core/CryptoService.h"
#include "core/ParamSettingsStore.h"
#include "core/TransactionQueue.h"
#include "platform/Event.h"

extern CTransactionQueue g_transactionQueue;
extern CCryptoService g_cryptoService;
extern CParamSettingsStore g_paramSettingsStore;
// Manual reset; set while the processor interface is stopping: ends socket waits, stops new worker ids.
extern platform::Event g_shutdownEvent;
