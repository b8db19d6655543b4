/*
 * Turns a classic folder id into a path with one switch over QStandardPaths and finishes the
 * result in one place at the end. A known id for which Qt has no location and an unknown id both
 * leave the path empty, so they share the same empty return. Nothing is cached between calls.
 */
#include "platform/HostFolders.h"

#include <QStandardPaths>

namespace nubrix {

QString GetSpecialFolder(int folderId)
{
    using SP = QStandardPaths;
    QString path;
    // Flag bits are cleared first: 0x801A selects the same case as 0x1A.
    switch (folderId & ~CSIDL_FLAG_MASK) {
    case CSIDL_DESKTOP:
    case CSIDL_DESKTOPDIRECTORY: path = SP::writableLocation(SP::DesktopLocation); break;
    case CSIDL_PROGRAMS: path = SP::writableLocation(SP::ApplicationsLocation); break;
    case CSIDL_PERSONAL: path = SP::writableLocation(SP::DocumentsLocation); break;
    case CSIDL_STARTUP: {
        const QString config = SP::writableLocation(SP::GenericConfigLocation);
        // Without this test an empty base would turn into "/autostart" at the root.
        if (!config.isEmpty())
            path = config + QStringLiteral("/autostart");
        break;
    }
    case CSIDL_MYMUSIC: path = SP::writableLocation(SP::MusicLocation); break;
    case CSIDL_MYVIDEO: path = SP::writableLocation(SP::MoviesLocation); break;
    case CSIDL_FONTS: path = SP::writableLocation(SP::FontsLocation); break;
    case CSIDL_APPDATA: path = SP::writableLocation(SP::GenericConfigLocation); break;
    case CSIDL_LOCAL_APPDATA: path = SP::writableLocation(SP::GenericDataLocation); break;
    case CSIDL_INTERNET_CACHE: path = SP::writableLocation(SP::GenericCacheLocation); break;
    case CSIDL_MYPICTURES: path = SP::writableLocation(SP::PicturesLocation); break;
    default: break;
    }
    if (path.isEmpty())
        return {};
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

} // namespace nubrix
