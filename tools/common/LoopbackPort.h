// A port on 127.0.0.1 that is free at the moment of the call: bound, read back and closed again, so
// that a test or benchmark can name a port where nothing listens, or hand one to a program it starts.
#pragma once

int UnusedLoopbackPort();
