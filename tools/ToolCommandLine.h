// What the tools' command lines share: --help and --version anywhere among the arguments, answered
// on standard output with exit 0; a wrong command line gets the usage on standard error and exit 2.
#pragma once

#include <cstdio>
#include <string>

#include "app/VersionTag.h"
#include "zorvik_build_id.h"

enum class Asked { Run, Help, Version, Wrong };

inline Asked AskedForHelpOrVersion(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--help" || argument == "-h") return Asked::Help;
        if (argument == "--version") return Asked::Version;
    }
    return Asked::Run;
}

// The exit status for anything but Asked::Run, after printing what was asked for; -1 to run.
inline int AnswerCommandLine(Asked asked, const char* program, const char* usage)
{
    switch (asked) {
    case Asked::Help:
        std::fputs(usage, stdout);
        return 0;
    case Asked::Version:
        std::fputs(VersionLine(program, ZORVIK_BUILD_ID).c_str(), stdout);
        return 0;
    case Asked::Wrong:
        std::fputs(usage, stderr);
        return 2;
    case Asked::Run:
        break;
    }
    return -1;
}
