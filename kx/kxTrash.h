// The recycle bin as the XDG trash of the desktop: an entry moved into "files" of the trash folder
// with its ".trashinfo" record (original path, deletion date) in "info", renamed on a name collision.
#pragma once

#include <string>

namespace kxTrash {

// Most names tried ("name", "name.2", ...) before a collision counts as failure.
inline constexpr int kMaxNameAttempts = 1000;

// Moves the file or folder at the system path into the trash: the home trash
// ($XDG_DATA_HOME/Trash) when it is on the same file system, else "$top/.Trash-$uid" at the top of
// the entry's own file system, made when missing and used only as a real folder of ours with mode
// 0700. False when nothing was moved.
bool MoveToTrash(const std::string& systemPath);

}  // namespace kxTrash
