// Reading one SOAP call's method, card and amount, and answering it from the accounts.
#include "tools/DemoBank.h"

#include "core/MoneyText.h"
#include "core/TextHelpers.h"
#include "core/XmlText.h"

namespace {

// The method element right after "<soap:Body>".
std::string MethodOf(const std::string& body)
{
    // The marker ends with the "<" of the method element, so white space after "<soap:Body>" means
    // no method is found and the answer is named UnknownResult.
    const std::string marker = "<soap:Body><";
    const auto at = body.find(marker);
    if (at == std::string::npos) return "";
    const auto begin = at + marker.size();
    // The name ends at a space when attributes follow, otherwise at ">": "<Transaction_Sale
    // xmlns=..." gives "Transaction_Sale".
    const auto end = body.find_first_of(" >", begin);
    return end == std::string::npos ? "" : body.substr(begin, end - begin);
}

std::string Money(std::int64_t cents)
{
    return CentsToAmountText(std::to_string(cents));
}

std::string Element(const std::string& name, const std::string& value)
{
    return "<" + name + ">" + value + "</" + name + ">";
}

}  // namespace

std::string CDemoBank::Answer(const std::string& soapBody)
{
    const std::string method = MethodOf(soapBody);
    const std::string card = XmlElementText(soapBody, "CardNumber");
    const std::int64_t amount = AmountTextToCents(XmlElementText(soapBody, "Amount"));
    const std::string result = method.empty() ? "UnknownResult" : method + "Result";
    return Element(result, Apply(method, card, amount));
}

// The lock is held from the look-up to the finished answer, so two sales at once cannot both pass
// the funds check on the same balance.
std::string CDemoBank::Apply(const std::string& method, const std::string& card, std::int64_t amount)
{
    std::lock_guard<std::mutex> hold(m_lock);
    auto found = m_balances.find(card);
    if (found == m_balances.end()) {
        // Accounts are never removed, so once the cap is reached new cards are refused for the
        // rest of the run. This answer has no Balance, as there is no account to read one from.
        if (m_balances.size() >= kMaxCards || card.empty()) {
            return Element("Authorized", "False") + Element("ErrorMsg", "Demo processor: card not accepted");
        }
        found = m_balances.emplace(card, kStartingCents).first;
    }
    std::int64_t& balance = found->second;
    // Taken before the checks below, so a declined call uses up a number too. The text runs from
    // DEMO01 to DEMO99, then DEMO00, and repeats.
    const std::string authorization = Element("AuthorizationCode", FormatText("DEMO%02d", m_nextAuthorization++ % 100));
    // Checked for every method, before any balance changes.
    if (amount < 0 || amount > kMaxAmountCents) {
        return Element("Authorized", "False") + Element("ErrorMsg", "Invalid amount") + Element("Balance", Money(balance));
    }
    if (method == "Transaction_Sale" && amount > balance) {
        return Element("Authorized", "False") + Element("ErrorMsg", "Insufficient funds") + Element("Balance", Money(balance));
    }
    std::string used = Element("CardAmountUsed", Money(amount));
    // Activation overwrites whatever the card held; add-value stops at the largest amount accepted
    // above.
    if (method == "Transaction_ActivateCard") balance = amount;
    if (method == "Transaction_Sale") balance -= amount;
    if (method == "Transaction_AddValue") balance = std::min<std::int64_t>(balance + amount, kMaxAmountCents);
    if (method == "Transaction_DeactivateCard") {
        // The refund is read before the balance is cleared. The account stays at 0.00, so a later
        // sale on the card is declined instead of starting again from 100.00.
        used = Element("Refund", Money(balance));
        balance = 0;
    }
    // These two leave the balance as it was, so the answer names no amount used.
    if (method == "Transaction_CardBalance" || method == "Transaction_Void") used.clear();
    return Element("Authorized", "True") + authorization + used + Element("Balance", Money(balance));
}
