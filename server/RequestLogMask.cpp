// Masking of card data in the logged copies of requests and replies; the record keeps its text.
#include "server/RequestLogMask.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "core/CmdResponse.h"
#include "core/Logger.h"

namespace {

enum class MaskRule { Track, KeepLastFour, All };

struct MaskedKey {
    std::string_view key;
    MaskRule rule;
};

// PINBlock is masked like CVVData: a PIN block is a card secret just as the card code is.
constexpr MaskedKey kMaskedKeys[] = {
    {"Track2=", MaskRule::Track},    {"AcctNo=", MaskRule::KeepLastFour}, {"ExpDate=", MaskRule::All},
    {"CVVData=", MaskRule::All},     {"PINBlock=", MaskRule::All},
};

// Track data: everything but '=' and the up to four characters before the first '=' (the value's
// end when it has none).
void MaskTrack(std::string& text, std::size_t begin, std::size_t end)
{
    std::size_t separator = text.find('=', begin);
    if (separator == std::string::npos || separator > end) separator = end;
    const std::size_t keepFrom = separator - begin >= 4 ? separator - 4 : begin;
    for (std::size_t i = begin; i < end; ++i) {
        if (text[i] == '=' || (i >= keepFrom && i < separator)) continue;
        text[i] = 'X';
    }
}

void MaskValue(std::string& text, std::size_t begin, std::size_t end, MaskRule rule)
{
    switch (rule) {
    case MaskRule::Track:
        MaskTrack(text, begin, end);
        break;
    case MaskRule::KeepLastFour:
        for (std::size_t i = begin; i + 4 < end; ++i) text[i] = 'X';
        break;
    case MaskRule::All:
        for (std::size_t i = begin; i < end; ++i) text[i] = 'X';
        break;
    }
}

// Frames whose encrypted payload was not opened: their sealed key and ciphertext are not logged.
bool PayloadStaysSealed(int resultCode) { return resultCode == 4011 || resultCode == 4004 || resultCode == 4006; }

}  // namespace

std::string MaskRequestForLog(const std::string& request)
{
    std::string masked = request;
    for (const MaskedKey& masking : kMaskedKeys) {
        std::size_t found = masked.find(masking.key);
        while (found != std::string::npos) {
            const std::size_t begin = found + masking.key.size();
            std::size_t end = masked.find(kCharFS, begin);
            if (end == std::string::npos) end = masked.size();
            MaskValue(masked, begin, end, masking.rule);
            found = masked.find(masking.key, begin);
        }
    }
    return masked;
}

std::string RequestTextForLog(const std::string& requestText, int resultCode)
{
    if (PayloadStaysSealed(resultCode)) {
        const std::size_t fs = requestText.find(kCharFS);
        if (fs != std::string::npos) {
            return CapLogText(requestText.substr(0, std::min(fs + 2, requestText.size())), kMaxLoggedText);
        }
    }
    return CapLogText(MaskRequestForLog(requestText), kMaxLoggedText);
}

std::string ReplyTextForLog(const std::string& message)
{
    if (message.size() >= 2 && message[0] == kCharFS && (message[1] == '1' || message[1] == '2')) {
        return " Encrypted Msg ";
    }
    return CapLogText(MaskRequestForLog(message), kMaxLoggedText);
}
