#pragma once
// Why an engine call failed, as the maintenance windows tell the operator.
#include <string>

namespace nubrix {

// "<what> (<code>, <errno text>)"; errno as the failed call left it.
std::string EngineFailure(const char* what, int rc);

} // namespace nubrix
