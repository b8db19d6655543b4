#pragma once
// What a save of an input window came to; its callers act on it. The rules
// behind it (without widgets) are in SaveRules.
#include "core/SaveRules.h"
