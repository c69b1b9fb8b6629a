// The demo processor's card accounts: every card starts with a balance of 100.00 unless it is
// activated with an amount; sales take from it (declined beyond it), add-value adds, deactivation
// refunds the rest. Held in memory only, for a bounded number of cards, and never written anywhere.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

class CDemoBank {
public:
    static constexpr std::size_t kMaxCards = 10000;
    static constexpr std::int64_t kStartingCents = 10000;

    // The result element for one SOAP request body ("Transaction_SaleResult" and so on).
    std::string Answer(const std::string& soapBody);

private:
    std::string Apply(const std::string& method, const std::string& card, std::int64_t amount);

    std::mutex m_lock;  // guards m_balances, m_nextAuthorization
    std::map<std::string, std::int64_t> m_balances;  // card number -> cents
    int m_nextAuthorization = 1;
};
