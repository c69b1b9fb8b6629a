// The answer to the launcher's "APP SETTINGS FORM": the settings dialog drawn from the current
// parameter set and saved as a new bitmap file in the common documents folder.
#pragma once

#include <string>

class CParamMap;
class CSnapshotFolder;

inline constexpr const char* kSnapshotNoFolder = "Cannot determine common documents folder for BMP file.";
inline constexpr const char* kSnapshotNoWindow = "Failed to create dialog window.";
inline constexpr const char* kSnapshotNotPrepared = "Failed to prepare dialog for conversion to BMP file.";
inline constexpr const char* kSnapshotNoFile = "Failed to create BMP file: ";

// The file's full path, or false with the error text (the file error carries the quoted path).
// Each call makes one new file, named by a new GUID with ".tmp", in the documents folder when it
// is a real folder of ours (else the folder error); our oldest pictures beyond the folder's bounds
// (CSnapshotFolder) are removed first, and a folder that cannot make room gives the file error.
bool TakeSettingsSnapshot(const CParamMap& params, std::string& pathOrError);
// The snapshot file's path: the folder, "/" unless it ends with one, the GUID text, ".tmp". False with
// the folder error for an empty folder, or the file error for an empty GUID (never the name ".tmp").
bool SnapshotFilePath(const std::string& folder, const std::string& guid, std::string& pathOrError);
// The same picture, drawn and written as the file that the path names in the open folder (room
// made first; exclusive create through the folder's descriptor, mode 0640).
bool CaptureWindowToBmp(const CParamMap& params, const CSnapshotFolder& folder, const std::string& path,
                        std::string& error);
