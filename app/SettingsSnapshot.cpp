// The snapshot's steps: the folder, the file name, the picture, the room for it, the file; each
// failure with its text.
#include "app/SettingsSnapshot.h"

#include "app/BitmapFile.h"
#include "app/SetupFormPicture.h"
#include "app/ShellLog.h"
#include "app/SnapshotFolder.h"
#include "kx/kxFileSystem.h"

namespace {

std::string FileError(const std::string& path)
{
    return std::string(kSnapshotNoFile) + '"' + path + '"';
}

}  // namespace

bool CaptureWindowToBmp(const CParamMap& params, const CSnapshotFolder& folder, const std::string& path, std::string& error)
{
    const FormLayout& layout = SetupDialogLayout();
    const FormRect client = ToPixels({0, 0, layout.width, layout.height});
    BitmapPixels picture;
    std::string moduleError;
    switch (DrawSettingsPicture(PrepareDialogForSnapshot(layout, params), client.width, client.height, picture, moduleError)) {
    case FormPictureResult::Drawn: break;
    case FormPictureResult::NoCanvas:
        // The launcher hears the dialog's own text; why the module could not be used goes to the log.
        if (!moduleError.empty()) ProgramLog()(moduleError);
        error = kSnapshotNoWindow;
        return false;
    case FormPictureResult::NotDrawn:
        error = kSnapshotNotPrepared;
        return false;
    }
    const std::vector<std::uint8_t> bytes = EncodeBitmapFile(picture);
    const std::string name = path.substr(path.rfind('/') + 1);
    if (!folder.MakeRoom(bytes.size()) || !WriteBitmapFileAt(folder.Descriptor(), name, bytes)) {
        error = FileError(path);
        return false;
    }
    return true;
}

bool SnapshotFilePath(const std::string& folder, const std::string& guid, std::string& pathOrError)
{
    if (folder.empty()) {
        pathOrError = kSnapshotNoFolder;
        return false;
    }
    const std::string path = folder + (folder.back() == '/' ? "" : "/") + guid + ".tmp";
    if (guid.empty()) {  // never the one fixed name ".tmp"
        pathOrError = FileError(path);
        return false;
    }
    pathOrError = path;
    return true;
}

bool TakeSettingsSnapshot(const CParamMap& params, std::string& pathOrError)
{
    const std::string folderPath = kxFileSystem::GetSpecialFolder(2).Str();
    std::string path;
    if (!SnapshotFilePath(folderPath, kxString::NewGuid().Str(), path)) {
        pathOrError = path;
        return false;
    }
    CSnapshotFolder folder;
    std::string reason;  // told when the channel starts
    if (!folder.Open(folderPath, reason)) {
        pathOrError = kSnapshotNoFolder;
        return false;
    }
    if (!CaptureWindowToBmp(params, folder, path, pathOrError)) return false;
    pathOrError = path;
    return true;
}
