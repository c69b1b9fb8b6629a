// Card numbers found by their shape: chains of digit groups, every stretch of whole groups with
// 13 to 19 digits tried against the Luhn check, tracks by their '=' between two digit runs.
#include "core/LogCardMask.h"

#include <cstddef>
#include <vector>

namespace {

constexpr std::size_t kMinDigits = 13;
constexpr std::size_t kMaxDigits = 19;
constexpr std::size_t kKeptDigits = 4;

struct Group {
    std::size_t begin;  // the first digit
    std::size_t end;    // one past the last digit
};

// One stretch of a chain, groups first to last, found to be a card number.
struct Match {
    std::size_t first;
    std::size_t last;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsGroupSeparator(char c) { return c == ' ' || c == '-'; }

std::size_t DigitRunEnd(const std::string& line, std::size_t at)
{
    while (at < line.size() && IsDigit(line[at])) ++at;
    return at;
}

bool PassesLuhn(const std::string& line, const std::vector<Group>& groups, const Match& stretch)
{
    unsigned sum = 0;
    bool doubled = false;
    for (std::size_t g = stretch.last + 1; g-- > stretch.first;) {
        for (std::size_t i = groups[g].end; i-- > groups[g].begin;) {
            unsigned digit = static_cast<unsigned>(line[i] - '0');
            if (doubled) digit = digit * 2 > 9 ? digit * 2 - 9 : digit * 2;
            sum += digit;
            doubled = !doubled;
        }
    }
    return sum % 10 == 0;
}

// Every digit of the stretch but its last `kept` becomes 'X'.
void MaskStretch(std::string& line, const std::vector<Group>& groups, const Match& stretch, std::size_t kept)
{
    for (std::size_t g = stretch.last + 1; g-- > stretch.first;) {
        for (std::size_t i = groups[g].end; i-- > groups[g].begin;) {
            if (kept > 0) {
                --kept;
            } else {
                line[i] = 'X';
            }
        }
    }
}

// All stretches are tested before any is masked: masking one must not hide an overlapping one.
void MaskChain(std::string& line, const std::vector<Group>& groups)
{
    std::vector<Match> matches;
    for (std::size_t first = 0; first < groups.size(); ++first) {
        std::size_t digits = 0;
        for (std::size_t last = first; last < groups.size(); ++last) {
            digits += groups[last].end - groups[last].begin;
            if (digits > kMaxDigits) break;
            if (digits >= kMinDigits && PassesLuhn(line, groups, {first, last})) matches.push_back({first, last});
        }
    }
    for (const Match& match : matches) MaskStretch(line, groups, match, kKeptDigits);
}

// A track: the account number's digits, '=', and the digits after it (expiry, service code, data).
bool MaskTrack(std::string& line, const Group& account)
{
    const std::size_t digits = account.end - account.begin;
    if (digits < kMinDigits || digits > kMaxDigits || account.end + 1 >= line.size() || line[account.end] != '=' ||
        !IsDigit(line[account.end + 1]))
        return false;
    const std::vector<Group> track = {account, {account.end + 1, DigitRunEnd(line, account.end + 1)}};
    MaskStretch(line, track, {0, 1}, 0);
    return true;
}

}  // namespace

void MaskCardNumbers(std::string& line)
{
    // Kept from line to line (the writer thread masks them all), so that a line costs no allocation.
    thread_local std::vector<Group> chain;
    std::size_t chainDigits = 0;
    const auto finishChain = [&] {
        if (chainDigits >= kMinDigits) MaskChain(line, chain);
        chain.clear();
        chainDigits = 0;
    };
    std::size_t at = 0;
    while (at < line.size()) {
        if (!IsDigit(line[at])) {
            ++at;
            continue;
        }
        const Group group{at, DigitRunEnd(line, at)};
        at = group.end;
        if (MaskTrack(line, group)) {
            finishChain();
            continue;
        }
        chain.push_back(group);
        chainDigits += group.end - group.begin;
        const bool chainGoesOn = at + 1 < line.size() && IsGroupSeparator(line[at]) && IsDigit(line[at + 1]);
        if (!chainGoesOn) finishChain();
    }
}
