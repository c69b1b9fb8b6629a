// The program's interface parts: the processor gateway and the point-of-sale server as the
// traffic view starts them, configured from the settings file.
#pragma once

#include "app/InterfaceParts.h"
#include "app/Prompts.h"
#include "app/ServiceSettings.h"
#include "app/ZorvikView.h"

struct ProgramPartsContext {
    const ServiceSettings* settings = nullptr;
    CPrompts* prompts = nullptr;  // the processor gateway's reports
    bool startedAsService = false;
    bool startedByLauncher = false;
};

// The launcher channel factory is left empty here; the program sets it where it has one.
ZorvikViewParts MakeProgramViewParts(const ProgramPartsContext& context);
