// Shared pieces of the kx file tests: a fresh temporary folder per test, whole files in binary, and
// the message of the kxException a call throws.
#pragma once

#include "kx/kxException.h"
#include "kx/kxString.h"
#include "tests/core/CoreTestFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

namespace kx_test {

using core_test::ReadFile;
using core_test::TempFolder;
using core_test::WriteFile;

// The message of the kxException `call` throws; nullopt when it throws none.
inline std::optional<std::string> ThrownMessage(const std::function<void()>& call)
{
    try {
        call();
    } catch (const kxException& error) {
        return error.GetMessage().Str();
    }
    return std::nullopt;
}

// A test with its own temporary folder; Path names an entry inside it.
class FolderTest : public testing::Test {
protected:
    TempFolder m_folder{"kx_files"};
    std::string Path(const std::string& name) const { return (m_folder.Path() / name).string(); }
    static kxString K(const std::string& text) { return kxString(text); }
};

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::string& value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment()
    {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

}  // namespace kx_test
