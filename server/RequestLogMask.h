// The logged copy of a request: card data (track, account, expiry, card code, PIN block) masked
// with 'X' in place, so that the copy keeps its length and layout.
#pragma once

#include <string>

std::string MaskRequestForLog(const std::string& request);
