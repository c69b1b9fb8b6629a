// The last mask every log line passes: account numbers that no field name announces (a lane's
// trace prefix, a request without key names, a peer's own text). A run of 13 to 19 digits, whole
// or in groups split by single blanks or dashes, that passes the Luhn check keeps only its last
// four digits; a track-2 shape (13 to 19 digits, '=', digits) loses all of its digits.
#pragma once

#include <string>

// Masked digits become 'X'; separators and the line's length stay.
void MaskCardNumbers(std::string& line);
