// libFuzzer target: the BMP and packed-DIB readers, and decoding of what
// they accept, must end in a result or an image exception, never a fault.
#include "image/BmpCodec.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (int packed = 0; packed < 2; ++packed) {
        try {
            const DibImage dib = packed ? ReadPackedDib(data, size) : ReadBmp(data, size);
            const DibImage rgb = ConvertDibPixelFormat(dib, pf24Bit, 0, {}, 0xFFFFFF);
            (void)WriteBmp(rgb);
        } catch (const ImageError&) {
        }
    }
    return 0;
}
