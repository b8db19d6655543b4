#include "core/Helpers.h"

namespace nubrix {

HelperOptions& helperOptions()
{
    static HelperOptions options;
    return options;
}

} // namespace nubrix
