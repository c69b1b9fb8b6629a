// The scheduling priority of one thread. Linux keeps a nice value per thread, so a thread can
// step back behind the others of its process; stepping back needs no privilege, coming back does.
#pragma once

namespace platform {

// The nice value of the calling thread (-20 first ... 19 last).
int ThreadNiceValue();

// Moves the calling thread `steps` nice steps back (at most to 19); threads it starts later
// inherit the value. False when the system refused.
bool LowerThreadPriority(int steps);

}  // namespace platform
