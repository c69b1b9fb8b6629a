// Definitions of the core's service objects, in their construction order.
#include "core/Globals.h"

CTransactionQueue g_transactionQueue;
CCryptoService g_cryptoService;
CParamSettingsStore g_paramSettingsStore;
platform::Event g_shutdownEvent(platform::Event::ResetMode::Manual);
