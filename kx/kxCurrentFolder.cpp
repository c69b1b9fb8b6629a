// kxCurrentFolder: a remembered current folder to change away from and back to.
#include "kx/kxCurrentFolder.h"

#include "kx/kxEnvironment.h"

kxCurrentFolder::kxCurrentFolder() : m_strFolder(kxEnvironment::GetCurrentFolder()) {}

kxCurrentFolder::kxCurrentFolder(const kxString& folder) : kxCurrentFolder()
{
    if (!folder.IsEmpty())
        m_bChanged = kxEnvironment::SetCurrentFolder(folder);
}

kxCurrentFolder::~kxCurrentFolder()
{
    if (m_bChanged)
        Restore();
}

bool kxCurrentFolder::Change(const kxString& folder)
{
    if (folder.IsEmpty())
        return true;
    m_bChanged = kxEnvironment::SetCurrentFolder(folder);
    return m_bChanged;
}

bool kxCurrentFolder::Restore()
{
    return m_strFolder.IsEmpty() || kxEnvironment::SetCurrentFolder(m_strFolder);
}
