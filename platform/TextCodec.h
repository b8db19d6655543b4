#pragma once
// The one place where stored CP932 bytes meet Qt's Unicode strings.
#include <QByteArray>
#include <QString>
#include <string>
#include <string_view>

namespace nubrix {

QString fromCp932(std::string_view bytes);
inline QString fromCp932(const QByteArray& bytes) { return fromCp932(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))); }
inline QString fromCp932(const char* text) { return fromCp932(std::string_view(text ? text : "")); }
std::string toCp932(const QString& text);
QByteArray toCp932Bytes(const QString& text);

} // namespace nubrix
