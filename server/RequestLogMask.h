// The logged copy of a request: card data (track, account, expiry, card code, PIN block) masked
// with 'X' in place, so that the copy keeps its length and layout.
#pragma once

#include <cstddef>
#include <string>

std::string MaskRequestForLog(const std::string& request);

// Logged request and reply texts are cut to this many characters (after masking), so that a lane
// sending 32767-byte requests cannot fill the disk with their copies.
inline constexpr std::size_t kMaxLoggedText = 2048;

// The logged copy of a request text: masked and cut. A frame whose encrypted payload was not opened
// (result 4011, 4004 or 4006) shows only its prefix and type: its sealed key and ciphertext stay out.
std::string RequestTextForLog(const std::string& requestText, int resultCode);
// The logged copy of a reply: an encrypted frame as " Encrypted Msg " (what the log would make of
// it anyway, without formatting the document first); any other reply masked and cut.
std::string ReplyTextForLog(const std::string& message);
