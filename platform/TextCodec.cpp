/*
 * Passes text between CP932 bytes and QString by way of UTF-8; the converter's ok flag is not
 * asked for, so callers see only the replacement characters.
 */
#include "platform/TextCodec.h"

#include "platform/text/Cp932.h"

namespace nubrix {

QString fromCp932(std::string_view bytes)
{
    return QString::fromStdString(cp932::toUtf8(bytes));
}

std::string toCp932(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return cp932::fromUtf8(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

QByteArray toCp932Bytes(const QString& text)
{
    const std::string s = toCp932(text);
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

} // namespace nubrix
