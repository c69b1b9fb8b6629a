// Folders that only this program's user may hold: the pipe server's socket folder and the
// folders its handlers write into are opened through this check, never through a link.
#pragma once

#include "kx/kxString.h"

// Opens the folder (O_DIRECTORY, O_NOFOLLOW) when it is a real folder of this program's user, for
// use with the *at() calls; -1 otherwise, with a reason naming what is wrong: missing, a link, not a
// folder, or the owner found (also when that owner's folder cannot be read). `what` names the folder
// in the reason ("socket folder").
int kxOpenOwnFolder(const kxString& folder, const char* what, kxString& error);
