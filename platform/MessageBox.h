#pragma once
// The program's message box with the contract of the host's classic message
// box: flags select buttons, icon and default button; the result is the
// code of the button pressed.
#include <QString>

class QWidget;

namespace nubrix {

inline constexpr const char* kProductTitle = "Vemox NUBRIX/Win";

// Buttons (flags & 7).
inline constexpr unsigned MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_ABORTRETRYIGNORE = 0x2,
                          MB_YESNOCANCEL = 0x3, MB_YESNO = 0x4, MB_RETRYCANCEL = 0x5;
// Icons (flags & 0x70).
inline constexpr unsigned MB_ICONERROR = 0x10, MB_ICONQUESTION = 0x20, MB_ICONWARNING = 0x30,
                          MB_ICONINFORMATION = 0x40;
inline constexpr unsigned MB_DEFBUTTON2 = 0x100;
inline constexpr unsigned MB_TOPMOST = 0x40000;
// Results.
inline constexpr int IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7;

// Shows the box modally over the active window. An empty caption gives the
// product title.
int hhMessageBox(const QString& text, const QString& caption, unsigned flags);
// The same with CP932 texts, for callers that hold stored bytes.
int hhMessageBoxA(const char* text, const char* caption, unsigned flags);

} // namespace nubrix
