#include "platform/Help.h"

#include <QDesktopServices>
#include <QFileInfo>

namespace nubrix {

namespace {

struct HelpState {
    QString folder;
    HelpHook hook;
    HelpOpener opener;
    unsigned nextCookie = 1;
};

HelpState& state()
{
    static HelpState s;
    return s;
}

bool openPage(const QString& path)
{
    const QUrl url = QUrl::fromLocalFile(path);
    auto& s = state();
    return s.opener ? s.opener(url) : QDesktopServices::openUrl(url);
}

} // namespace

QString HelpFolderFor(const QString& programPath)
{
    return QFileInfo(programPath).absolutePath() + QStringLiteral("/help");
}

QString HelpIndexFor(const QString& programPath)
{
    return HelpFolderFor(programPath) + QStringLiteral("/index.html");
}

void SetHelpFolder(const QString& folder) { state().folder = folder; }
QString HelpFolder() { return state().folder; }
void SetHelpHook(HelpHook hook) { state().hook = std::move(hook); }
void SetHelpOpener(HelpOpener opener) { state().opener = std::move(opener); }

QString HelpPageFor(unsigned context)
{
    const QString folder = state().folder;
    const QString page = folder + QStringLiteral("/context-%1.html").arg(context);
    return QFileInfo::exists(page) ? page : folder + QStringLiteral("/index.html");
}

bool HelpDispatch(unsigned command, quintptr data)
{
    auto& s = state();
    if (s.hook && s.hook(command, data))
        return true;
    if (s.folder.isEmpty() || !QFileInfo::exists(s.folder + QStringLiteral("/index.html")))
        return false;
    switch (command) {
    case HH_CLOSE_ALL:
    case HH_INITIALIZE:
    case HH_UNINITIALIZE:
        return true;
    case HH_DISPLAY_TOPIC:
        return openPage(s.folder + QStringLiteral("/index.html"));
    default:
        return openPage(HelpPageFor(static_cast<unsigned>(data)));
    }
}

unsigned HelpInitialize()
{
    auto& s = state();
    return s.folder.isEmpty() ? 0u : s.nextCookie++;
}

void HelpUninitialize(unsigned) {}

} // namespace nubrix
