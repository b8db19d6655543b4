/*
 * Holds lines in one vector and moves them to and from whole files. LoadFromFile passes the raw
 * bytes to SetText for splitting, and SaveToFile writes what Text joins. Loading and saving a file
 * therefore turns its line breaks into CR LF and adds one after the last line.
 */
#include "core/TextLines.h"

#include "platform/AtomicFile.h"
#include "platform/MessageBox.h"

#include <QFile>

namespace nubrix {

void TextLines::Insert(int index, std::string line)
{
    // An index out of range appends the line, whereas Delete ignores such an index.
    if (index < 0 || index > Count())
        index = Count();
    lines_.insert(lines_.begin() + index, std::move(line));
}

void TextLines::Delete(int index)
{
    if (index >= 0 && index < Count())
        lines_.erase(lines_.begin() + index);
}

int TextLines::IndexOf(std::string_view s) const
{
    for (int i = 0; i < Count(); ++i) {
        if (lines_[static_cast<std::size_t>(i)] == s)
            return i;
    }
    return -1;
}

std::string TextLines::Text() const
{
    std::size_t size = 0;
    for (const auto& l : lines_)
        size += l.size() + 2;
    std::string text;
    text.reserve(size);
    for (const auto& l : lines_) {
        text += l;
        text += "\r\n";
    }
    return text;
}

void TextLines::SetText(std::string_view text)
{
    // The old lines go first, so text must not be a view into one of them.
    lines_.clear();
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) {
            lines_.emplace_back(text.substr(pos));
            break;
        }
        lines_.emplace_back(text.substr(pos, end - pos));
        pos = end + 1;
        // CR LF counts as one break, but LF CR as two, with an empty line between.
        if (text[end] == '\r' && pos < text.size() && text[pos] == '\n')
            ++pos;
    }
}

bool TextLines::LoadFromFile(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        lines_.clear();
        return false;
    }
    const QByteArray all = f.readAll();
    SetText(std::string_view(all.constData(), static_cast<std::size_t>(all.size())));
    return true;
}

bool TextLines::SaveToFile(const QString& file) const
{
    if (writeFileAtomic(file, Text()))
        return true;
    hhMessageBox(QStringLiteral("以下のファイルが書き込めません！\r\r") + file, QString(), MB_OK | MB_ICONERROR);
    return false;
}

} // namespace nubrix
