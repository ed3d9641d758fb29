// The plugins the program registers, in their order, with their options.
// The start-up registers exactly this list; tests build their plugin context
// from it too.
#pragma once
#include <vector>

#include "framework/builder.h"

namespace murmel {

std::vector<PluginRegistration> app_plugins();

}  // namespace murmel
