#pragma once
// The text memos without widgets: the file a callsign or area code names,
// plain memos as CP932 lines, and formatted ones as RTF.
#include <QString>

#include <string>
#include <string_view>

class QTextDocument;

namespace nubrix {

// The memo file of key (CP932) in folder: trailing blanks cut, "/" and "\"
// become "-"; empty when no file may be named by it (".", "..", control
// characters, an empty key) or the path would leave the folder.
QString MemoFilePath(const QString& folder, std::string_view key);
// path when it exists, else the entry of its folder whose name matches it
// case-insensitively, else path.
QString ExistingMemoPath(const QString& path);

// Whether a missing memo may be started for key: at most 20 characters
// (trimmed), longer than 3 or with a digit second.
bool MayStartMemo(std::string_view key);

// A plain memo: CP932 with CR LF (LF alone read too).
QString ReadPlainMemo(std::string_view bytes);
// The text as CP932 lines ending in CR LF.
std::string WritePlainMemo(const QString& text);
// The characters of text that CP932 cannot hold, each once, in order.
QString UnencodableChars(const QString& text);

// RTF starts with "{\rtf".
bool IsRtf(std::string_view bytes);
// The document as RTF keeping the tool bar's styles: font, size, bold,
// italic, underline, strike-out, colour and alignment. CP932 characters go
// as \'xx bytes, others as \uN.
std::string WriteMemoRtf(const QTextDocument& doc);
// Fills doc from RTF: the styles above are kept, other groups' text read,
// destinations that hold no text skipped.
void ReadMemoRtf(std::string_view rtf, QTextDocument& doc);

} // namespace nubrix
