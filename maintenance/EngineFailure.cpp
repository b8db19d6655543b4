// Why an engine call failed.
#include "maintenance/EngineFailure.h"

#include <cerrno>
#include <cstring>

namespace nubrix {

std::string EngineFailure(const char* what, int rc)
{
    return std::string(what) + " (" + std::to_string(rc) + (errno ? ", " + std::string(std::strerror(errno)) : "") +
        ")";
}

} // namespace nubrix
