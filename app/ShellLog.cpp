// The shell's log lines into the program's logger.
#include "app/ShellLog.h"

#include "core/Logger.h"

ShellLog ProgramLog()
{
    return [](const std::string& line) { Log(GetLogger(), "%s", line.c_str()); };
}
