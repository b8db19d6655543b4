#pragma once
// The host's special folders by their classic numeric ids, mapped to the
// XDG folders of this platform.
#include <QString>

namespace nubrix {

// Classic folder ids the program uses.
inline constexpr int CSIDL_DESKTOP = 0x00;
inline constexpr int CSIDL_PROGRAMS = 0x02;
inline constexpr int CSIDL_PERSONAL = 0x05;          // documents
inline constexpr int CSIDL_STARTUP = 0x07;
inline constexpr int CSIDL_MYMUSIC = 0x0D;
inline constexpr int CSIDL_MYVIDEO = 0x0E;
inline constexpr int CSIDL_DESKTOPDIRECTORY = 0x10;
inline constexpr int CSIDL_FONTS = 0x14;
inline constexpr int CSIDL_APPDATA = 0x1A;           // per-user settings
inline constexpr int CSIDL_LOCAL_APPDATA = 0x1C;
inline constexpr int CSIDL_INTERNET_CACHE = 0x20;
inline constexpr int CSIDL_MYPICTURES = 0x27;
inline constexpr int CSIDL_FLAG_MASK = 0xFF00;       // flag bits, ignored

// The folder's path ending with '/', or empty for an id without a folder
// here. The folder is not created.
QString GetSpecialFolder(int folderId);

} // namespace nubrix
