// Helpers shared by the tests of the request's road through the core: a fresh temporary folder,
// a working folder for code that logs, the merchant parameters in force and request bodies.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/CmdResponse.h"
#include "core/CryptoService.h"
#include "core/Globals.h"
#include "core/Logger.h"
#include "core/ParamSettings.h"
#include "tests/core/CoreTestFiles.h"
#include "tools/common/PosClientCrypto.h"

namespace road_test {

using core_test::TempFolder;

// The process logger writes into the log folder of the working folder: code that logs runs inside
// a temporary one, and every line is written before the folder goes.
class ScopedWorkingFolder {
public:
    ScopedWorkingFolder() : m_previous(std::filesystem::current_path())
    {
        std::filesystem::create_directories(m_folder.Path() / "NORVANE_LOGS");
        std::filesystem::current_path(m_folder.Path());
    }
    ~ScopedWorkingFolder()
    {
        GetLogger()->Flush(std::chrono::milliseconds(5000));
        std::filesystem::current_path(m_previous);
    }
    ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
    ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;
    const std::filesystem::path& Path() const { return m_folder.Path(); }

private:
    TempFolder m_folder;
    std::filesystem::path m_previous;
};

// Puts a parameter set with the given terminal id and client key in force (medium in folder).
inline void SetMerchantParams(const std::filesystem::path& folder, const std::string& terminalId,
                              const std::string& clientKey)
{
    CParamSettings settings;
    settings.SetDefaults();
    settings.m_params.m_map[PARAM_TERMINAL_ID].m_strValue = terminalId;
    settings.m_params.m_map[PARAM_CLIENT_KEY].m_strValue = clientKey;
    g_paramSettingsStore.SetMediumPath(folder / "params.dat");
    ASSERT_TRUE(g_paramSettingsStore.SetParamSettings(settings));
}

using Items = std::vector<std::pair<std::string, std::string>>;

// Key=Value items joined by FS.
inline std::string Body(const Items& items)
{
    std::string body;
    for (const auto& [key, value] : items) {
        if (!body.empty()) {
            body += kCharFS;
        }
        body += key + "=" + value;
    }
    return body;
}

// Items with one key replaced (or added), or removed when value is nullptr.
inline Items With(Items items, const std::string& key, const char* value)
{
    for (auto it = items.begin(); it != items.end(); ++it) {
        if (it->first == key) {
            if (value == nullptr) {
                items.erase(it);
            } else {
                it->second = value;
            }
            return items;
        }
    }
    if (value != nullptr) {
        items.emplace_back(key, value);
    }
    return items;
}

inline Items PrePaidSale()
{
    return {{"TStream", "Transaction"}, {"TerminalID", "0042"}, {"MerchantID", "123=456"},
            {"OperatorID", "123"},       {"TranType", "PrePaid"},  {"TranCode", "Sale"},
            {"InvoiceNo", "100"},        {"RefNo", "9001"},         {"AcctNo", "6050110000001234"},
            {"ExpDate", "1230"},         {"Purchase", "12.34"},    {"Memo", "lane 1"}};
}

inline Items LoyaltySubtract()
{
    return {{"TStream", "Transaction"}, {"MerchantID", "777"}, {"TranType", "Loyalty"},
            {"TranCode", "Subtract"},   {"InvoiceNo", "200"},  {"RefNo", "201"},
            {"Format", "1"},            {"Track2", "7001234567890=2512101"},
            {"Purchase", "0.00"},       {"Points", "10"},      {"Units", "3"},
            {"Price", "1.50"},          {"PromoID", "P7"}};
}

// The process crypto service on a fresh key folder (a 1024-bit key) for a whole suite, and a test
// client that holds the server's public key and a new session key for each test.
class CryptoFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_workingFolder = std::make_unique<ScopedWorkingFolder>();
        CryptoSettings settings = CryptoSettings::Defaults();
        settings.keyFolder = s_workingFolder->Path() / "keys";
        settings.keyBits = 1024;
        std::filesystem::create_directories(settings.keyFolder);
        g_cryptoService.Configure(settings);
        s_started = g_cryptoService.StartCrypto();
        s_client = s_started ? PosClientCrypto::ParsePublicKeyText(g_cryptoService.GetPublicKeyText()) : nullptr;
    }
    static void TearDownTestSuite()
    {
        s_client.reset();
        g_cryptoService.StopCrypto();
        s_workingFolder.reset();
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_started);
        ASSERT_NE(s_client, nullptr);
        ASSERT_TRUE(s_client->NewSessionKey(128));
    }

    static std::string KeyBlock() { return std::string(1, kCharDC1) + s_client->SessionKeyBlobHex() + kCharDC2; }

    // prefix FS '2' "00" STX, then the key block before or after the ciphertext hex of body.
    static std::string EncryptedRequest(const std::string& prefix, const std::string& body, bool blockAfterCiphertext)
    {
        const std::string cipher = s_client->EncryptHex(body);
        const std::string head = prefix + kCharFS + "200" + kCharSTX;
        return blockAfterCiphertext ? head + cipher + KeyBlock() : head + KeyBlock() + cipher;
    }

    static inline std::unique_ptr<ScopedWorkingFolder> s_workingFolder;
    static inline std::unique_ptr<PosClientCrypto> s_client;
    static inline bool s_started = false;
};

// The approval of PrePaidSale() with trace "LANE01", terminal id "T100" and kApprovedSaleAnswer.
inline constexpr const char* kApprovedSaleAnswer =
    "<Transaction_SaleResult><Authorized>True</Authorized><AuthorizationCode>A55</AuthorizationCode>"
    "<CardAmountUsed>10.00</CardAmountUsed><Balance>87.66</Balance></Transaction_SaleResult>";

inline constexpr const char* kApprovedSaleDocument =
    "<?xml version=\"1.0\"?>\r\n"
    "<RStream>\r\n"
    "\t<CmdResponse>\r\n"
    "\t\t<ResponseOrigin>Processor</ResponseOrigin>\r\n"
    "\t\t<ZorvikXReturnCode>000000</ZorvikXReturnCode>\r\n"
    "\t\t<CmdStatus>Approved</CmdStatus>\r\n"
    "\t\t<TextResponse></TextResponse>\r\n"
    "\t\t<UserTraceData>LANE01</UserTraceData>\r\n"
    "\t</CmdResponse>\r\n"
    "\t<TranResponse>\r\n"
    "\t\t<MerchantID>T100</MerchantID>\r\n"
    "\t\t<TerminalID>42</TerminalID>\r\n"
    "\t\t<AcctNo>XXXXXXXXXXXX1234</AcctNo>\r\n"
    "\t\t<ExpDate>XXXX</ExpDate>\r\n"
    "\t\t<CardType>PrePaid</CardType>\r\n"
    "\t\t<TranCode>Sale</TranCode>\r\n"
    "\t\t<AuthCode>A55</AuthCode>\r\n"
    "\t\t<CaptureStatus>Captured</CaptureStatus>\r\n"
    "\t\t<RefNo>9001</RefNo>\r\n"
    "\t\t<InvoiceNo>100</InvoiceNo>\r\n"
    "\t\t<OperatorID>123</OperatorID>\r\n"
    "\t\t<Memo>lane 1</Memo>\r\n"
    "\t\t<Amount>\r\n"
    "\t\t\t<Purchase>12.34</Purchase>\r\n"
    "\t\t\t<Authorize>10.00</Authorize>\r\n"
    "\t\t\t<Balance>87.66</Balance>\r\n"
    "\t\t</Amount>\r\n"
    "\t</TranResponse>\r\n"
    "</RStream>\r\n";

}  // namespace road_test
