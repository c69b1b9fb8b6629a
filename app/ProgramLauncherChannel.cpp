// Where the launcher's query channel joins the program: the factory that the traffic view uses
// to make the channel when the launcher started the program.
#include "app/ServiceInstance.h"

LauncherChannelFactory ProgramLauncherChannelFactory()
{
    return {};  // no channel yet: the view logs that it could not start one
}
