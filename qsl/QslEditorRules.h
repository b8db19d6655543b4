#pragma once
// The QSL definition editor's rules without widgets: reading and writing
// definition files (CP932, regular files up to 1 MiB, written whole or not
// at all) and the lines its menus insert.
#include <QString>
#include <QStringList>

#include <vector>

namespace nubrix {

inline constexpr qint64 kMaxDefinitionBytes = 1 << 20;

// The file's text; false with a message naming the file when it is no
// regular file, too large or unreadable.
// Lines end in "\n" in text; crlf says whether the file's ended in "\r\n".
bool LoadDefinitionFile(const QString& path, QString* text, QString* error, bool* crlf = nullptr);
// Writes text as CP932, replacing the file atomically. A character CP932
// cannot hold stops the save with a message naming its line.
bool SaveDefinitionFile(const QString& path, const QString& text, QString* error, bool crlf = true);

// The insert menus: caption and tag; items have tags below 70.
struct QslMenuEntry {
    const char* caption;
    int tag;
};
const std::vector<QslMenuEntry>& QslItemMenu();
const std::vector<QslMenuEntry>& QslConditionMenu(); // tags 100-115
const std::vector<QslMenuEntry>& QslCommandMenu(); // tags 80-96

// The lines a menu inserts; file: the chosen file for tags 90, 94-96.
QStringList QslInsertLines(const QString& caption, int tag, const QString& file = {});
// "#LineS width, style, colour": broken styles (1..4) take width 0.
QString QslPenLine(int width, int style, unsigned colour);
// The font lines: name, points, colour (0x00BBGGRR), style bits.
QStringList QslFontLines(const QString& face, int points, unsigned colour, int styleBits);

// The colour line alone, as the font colour menu inserts it.
QString QslFontColorLine(unsigned colour);

// The record number box: a digit overwrites the character at the caret
// (or is added at the end), Backspace removes the one before it; any other
// key is dropped (false) and nothing changes.
bool QslNumberBoxKey(QString& text, int& caret, QChar key);
// The number typed, held to 1..count (1 when the log is empty).
int QslRecordNumberOf(const QString& text, int count);

// text with lines inserted before line number `line` (0-based); "#Yoko"
// always goes first.
QString InsertDefinitionLines(const QString& text, int line, const QStringList& lines);

} // namespace nubrix
