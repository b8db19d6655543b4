// libFuzzer target: the BMP and packed-DIB readers, and decoding of what
// they accept, must end in a result or an image exception, never a fault.
#include "qsl/PxBmpCodec.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (int packed = 0; packed < 2; ++packed) {
        try {
            const TPxDIBImage dib = packed ? PxReadPackedDIB(data, size) : PxReadBmp(data, size);
            const TPxDIBImage rgb = PxConvertPixelFormat(dib, pf24Bit, 0, {}, 0xFFFFFF);
            (void)PxWriteBmp(rgb);
        } catch (const EPxException&) {
        }
    }
    return 0;
}
