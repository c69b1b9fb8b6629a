// The merchant parameter text ("2;v0;...;v10;") as it comes from the medium: whatever is read
// back is written out again as a text that reads back to the same set.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/ParamSettings.h"
#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    CParamSettings settings;
    settings.SetDefaults();
    if (!settings.FromString(text.c_str())) return 0;
    const std::string written = settings.ToString();
    CParamSettings again;
    again.SetDefaults();
    FUZZ_CHECK(again.FromString(written.c_str()));
    FUZZ_CHECK(again.m_params.IsEqual(settings.m_params));
    FUZZ_CHECK(again.ToString() == written);
    (void)settings.Dump();
    return 0;
}
