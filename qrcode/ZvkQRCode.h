// Public interface of the shared library ZvkQRCode (libZvkQRCode.so).
// The main program binds MkZvkQRCode at run time with dlopen/dlsym.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Writes the QR code of `text` as a BMP file at `bmpPath`; both are
// NUL-terminated CP932 strings. Option bits 24-31: quiet-zone modules cut
// from each side (0-4, 5 and up count as 0); bits 0-23: frame colour
// 0x00BBGGRR, 0xFFFFFF for no frame. Returns ZVKQR_VERSION on success and
// for the version query (0, 0, 0); a negative ZVKQR_E_* code when no file
// was written (ZVKQR_E_BAD_TEXT / ZVKQR_E_BAD_PATH when only the text or
// only the path is null).
int32_t MkZvkQRCode(const char* text, const char* bmpPath, uint32_t option);

typedef int32_t (*MkZvkQRCodeProc)(const char* text, const char* bmpPath, uint32_t option);

#define ZVKQR_VERSION 104
#define ZVKQR_E_TOO_LONG (-1) /* the text fits no QR version */
#define ZVKQR_E_BAD_TEXT (-2) /* the C library cannot convert CP932 */
#define ZVKQR_E_BAD_PATH (-3) /* the path is not valid CP932, or the old file cannot be removed */
#define ZVKQR_E_WRITE (-4) /* the BMP file could not be written */
#define ZVKQR_E_NO_MEMORY (-5)

#ifdef __cplusplus
}
#endif
