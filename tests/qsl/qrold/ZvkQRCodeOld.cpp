// A QR library of an older version: the binding must refuse it.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) int32_t MkZvkQRCode(const char*, const char*, uint32_t)
{
    return 103;
}
