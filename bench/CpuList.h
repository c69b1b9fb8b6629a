// CPU lists as taskset writes them ("0-5,8,10-14:2"): read into CPU numbers, and written back in
// the short form. Header only, so that the load driver and a test can use it without linking each other.
#pragma once

#include <sched.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace cpulist {

// The CPU numbers of a list, ascending and each once; false with a reason for an empty list, a
// malformed item, a range that runs backwards, a zero stride or a CPU past what the system can name.
inline bool Parse(const std::string& text, std::vector<int>& cpus, std::string& error)
{
    cpus.clear();
    std::size_t at = 0;
    // The number at `at`, no sign; false when none stands there or it names no CPU.
    auto number = [&](int& value) {
        const std::size_t begin = at;
        long long read = 0;
        for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
            read = std::min<long long>(read * 10 + (text[at] - '0'), CPU_SETSIZE);
        }
        if (at == begin) return false;
        if (read >= CPU_SETSIZE) {
            error = "CPU " + text.substr(begin, at - begin) + " is past the last one (" + std::to_string(CPU_SETSIZE - 1) + ")";
            return false;
        }
        value = static_cast<int>(read);
        return true;
    };
    while (true) {
        const std::size_t itemBegin = at;
        int first = 0;
        int last = 0;
        int stride = 1;
        bool ok = number(first);
        last = first;
        if (ok && at < text.size() && text[at] == '-') {
            ++at;
            ok = number(last);
            if (ok && at < text.size() && text[at] == ':') {
                ++at;
                ok = number(stride);
            }
        }
        const std::size_t itemEnd = std::min(text.find(',', itemBegin), text.size());
        if (!ok || at != itemEnd) {
            if (error.empty()) error = "\"" + text.substr(itemBegin, itemEnd - itemBegin) + "\" is not a CPU or a range";
            return false;
        }
        if (last < first) {
            error = "the range " + text.substr(itemBegin, itemEnd - itemBegin) + " runs backwards";
            return false;
        }
        if (stride == 0) {
            error = "the range " + text.substr(itemBegin, itemEnd - itemBegin) + " has a stride of 0";
            return false;
        }
        for (int cpu = first; cpu <= last; cpu += stride) cpus.push_back(cpu);
        if (at == text.size()) break;
        ++at;  // the comma
    }
    std::sort(cpus.begin(), cpus.end());
    cpus.erase(std::unique(cpus.begin(), cpus.end()), cpus.end());
    return true;
}

// The short form: runs of consecutive CPUs as ranges ({0,1,2,5} is "0-2,5").
inline std::string Format(const std::vector<int>& cpus)
{
    std::string text;
    for (std::size_t i = 0; i < cpus.size();) {
        std::size_t j = i;
        while (j + 1 < cpus.size() && cpus[j + 1] == cpus[j] + 1) ++j;
        if (!text.empty()) text += ',';
        text += std::to_string(cpus[i]);
        if (j > i) {
            text += '-';
            text += std::to_string(cpus[j]);
        }
        i = j + 1;
    }
    return text;
}

inline cpu_set_t ToSet(const std::vector<int>& cpus)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu : cpus) CPU_SET(cpu, &set);
    return set;
}

inline std::vector<int> FromSet(const cpu_set_t& set)
{
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
    }
    return cpus;
}

}  // namespace cpulist
