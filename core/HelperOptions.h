#pragma once
// Environment options the helpers read. The defaults are those of a fresh
// installation; the start-up code fills the real values from TheEnvSettings.
#include <string>

namespace nubrix {

struct HelperOptions {
    bool zuluLetter = false; // TheEnvSettings.KSet10: UTC times end in 'Z' instead of 'U'
    bool caseSensitiveSearch = false; // TheEnvSettings.QCount entry 1, bit 0x100
    std::string noWkdRoutes = "P"; // TheEnvSettings.NoWkd
    // TheEnvSettings.Area2 (Kankyo/Area2): the national prefix list
    std::string area2 = "JA,JD,JE,JF,JG,JH,JI,JJ,JK,JL,JM,JN,JO,JP,JQ,JR,JS,7J,7K,7L,7M,7N,8J,8K,8M,8N";
};
HelperOptions& helperOptions();

} // namespace nubrix
