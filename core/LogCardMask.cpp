// Card numbers found by their shape: chains of digit groups, every stretch of whole groups with
// 13 to 19 digits tried against the Luhn check, tracks by their '=' between two digit runs.
#include "core/LogCardMask.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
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

// Whether one of the word's 8 bytes is a digit, tested without a branch per byte (the "has a byte
// between m and n" word test, for m = '/' and n = ':').
bool HasDigit(std::uint64_t word)
{
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    const std::uint64_t low = word & (kOnes * 127);
    return ((kOnes * (127 + ':') - low) & ~word & (low + kOnes * (127 - '/')) & (kOnes * 128)) != 0;
}

// Log text is mostly letters: it is skipped 8 bytes at a time up to the word holding a digit.
std::size_t NextDigit(std::string_view line, std::size_t at)
{
    for (std::uint64_t word = 0; at + sizeof word <= line.size(); at += sizeof word) {
        std::memcpy(&word, line.data() + at, sizeof word);
        if (HasDigit(word)) break;
    }
    while (at < line.size() && !IsDigit(line[at])) ++at;
    return at;
}

std::size_t DigitRunEnd(std::string_view line, std::size_t at)
{
    while (at < line.size() && IsDigit(line[at])) ++at;
    return at;
}

bool PassesLuhn(const std::string& line, std::span<const Group> groups, const Match& stretch)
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
void MaskStretch(std::string& line, std::span<const Group> groups, const Match& stretch, std::size_t kept)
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

// The chain's digit groups between begin and end. All stretches are tested before any is masked:
// masking one must not hide an overlapping one.
void MaskChain(std::string& line, std::size_t begin, std::size_t end)
{
    // Kept from call to call (the log's writer thread masks every line): no allocation per line.
    thread_local std::vector<Group> groups;
    thread_local std::vector<Match> matches;
    groups.clear();
    matches.clear();
    for (std::size_t at = begin; at < end;) {
        if (!IsDigit(line[at])) {
            ++at;
            continue;
        }
        groups.push_back({at, DigitRunEnd(line, at)});
        at = groups.back().end;
    }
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
bool IsTrack(std::string_view line, const Group& account)
{
    const std::size_t digits = account.end - account.begin;
    return digits >= kMinDigits && digits <= kMaxDigits && account.end + 1 < line.size() && line[account.end] == '=' &&
           IsDigit(line[account.end + 1]);
}

// Every digit of the track becomes 'X'; the position after it.
std::size_t MaskTrack(std::string& line, const Group& account)
{
    const Group track[] = {account, {account.end + 1, DigitRunEnd(line, account.end + 1)}};
    MaskStretch(line, track, {0, 1}, 0);
    return track[1].end;
}

bool ChainGoesOn(std::string_view line, std::size_t at)
{
    return at + 1 < line.size() && IsGroupSeparator(line[at]) && IsDigit(line[at + 1]);
}

}  // namespace

// Most chains (times, amounts, counts) have too few digits to be looked at twice: only one that
// reaches 13 digits has its groups collected and tried.
void MaskCardNumbers(std::string& line)
{
    // The scan reads through a view (its size stays in a register); masks write in place, and the
    // line never changes its length.
    const std::string_view text(line);
    for (std::size_t at = NextDigit(text, 0); at < text.size(); at = NextDigit(text, at)) {
        const std::size_t chainBegin = at;
        std::size_t chainEnd = at;
        std::size_t digits = 0;
        for (;;) {
            const Group group{at, DigitRunEnd(text, at)};
            if (IsTrack(text, group)) {
                at = MaskTrack(line, group);
                break;
            }
            digits += group.end - group.begin;
            at = chainEnd = group.end;
            if (!ChainGoesOn(text, at)) break;
            ++at;
        }
        if (digits >= kMinDigits) MaskChain(line, chainBegin, chainEnd);
    }
}
