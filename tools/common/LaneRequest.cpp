// Defaults first in their order, each given item replacing its default or added after them.
#include "tools/common/LaneRequest.h"

#include <algorithm>

namespace {

const LaneItems& Defaults()
{
    static const LaneItems defaults = {
        {"TStream", "Transaction"}, {"TranType", "PrePaid"}, {"MerchantID", "1"}, {"TerminalID", "1"},
        {"OperatorID", "1"},        {"InvoiceNo", "1"},      {"RefNo", "1"},      {"Memo", "lane client"},
    };
    return defaults;
}

bool HoldsControl(const std::string& text)
{
    return std::any_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

}  // namespace

bool BuildLaneItems(const std::vector<std::string>& arguments, LaneItems& items, std::string& error)
{
    items = Defaults();
    for (std::size_t place = 0; place < arguments.size(); ++place) {
        const std::string& argument = arguments[place];
        const auto equals = argument.find('=');
        if (equals == 0 || equals == std::string::npos) {
            // Named by its place, never echoed: a card number typed without its key would show.
            error = "item " + std::to_string(place + 1) + " is not KEY=VALUE";
            return false;
        }
        const std::string key = argument.substr(0, equals);
        const std::string value = argument.substr(equals + 1);
        // FS, STX and ETX frame the request: inside a value they would change its shape.
        if (HoldsControl(key) || HoldsControl(value)) {
            error = "control character in " + key;
            return false;
        }
        const auto same = std::find_if(items.begin(), items.end(), [&key](const auto& item) { return item.first == key; });
        if (same != items.end()) {
            same->second = value;
        } else {
            items.emplace_back(key, value);
        }
    }
    return true;
}

std::string LaneRequestBody(const LaneItems& items)
{
    std::string body;
    for (const auto& [key, value] : items) {
        if (!body.empty()) body += '\x1c';
        body += key + "=" + value;
    }
    return body;
}
