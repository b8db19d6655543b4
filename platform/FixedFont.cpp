#include "platform/FixedFont.h"

#include <QFontDatabase>
#include <QList>
#include <QStringList>

namespace nubrix {

QFont SystemFixedFont()
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (QFontDatabase::writingSystems(f.family()).contains(QFontDatabase::Japanese))
        return f;
    // The desktop's fixed font often lacks kana and kanji: a fixed-pitch
    // family that has them, else any Japanese family, at the same size.
    const QStringList families = QFontDatabase::families(QFontDatabase::Japanese);
    for (const QString& family : families)
        if (QFontDatabase::isFixedPitch(family)) {
            f.setFamily(family);
            return f;
        }
    if (!families.isEmpty())
        f.setFamily(families.first());
    return f;
}

} // namespace nubrix
