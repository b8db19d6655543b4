// The options the helpers read.
#include "core/HelperOptions.h"

namespace nubrix {

HelperOptions& helperOptions()
{
    static HelperOptions options;
    return options;
}

} // namespace nubrix
