// Memo file names, the plain CP932 memo and the RTF writer and reader.
#include "lookup/TextMemoRules.h"

#include "platform/TextCodec.h"
#include "platform/text/Cp932.h"

#include <QDir>
#include <QFileInfo>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>

#include <cctype>
#include <cstdio>
#include <map>
#include <vector>

namespace nubrix {

// Turns a key into a file path directly inside the memo folder. An empty result means the key
// cannot name a memo, and load() and LoadMemoText() both treat it as no file.
QString MemoFilePath(const QString& folder, std::string_view key)
{
    std::string k(cp932::trimRight(key));
    for (std::size_t i = 0; i < k.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(k[i]);
        if (cp932::isLeadByte(c) && i + 1 < k.size()) {
            ++i; // a trail byte may be '\' (0x5C) and stays
            continue;
        }
        if (c < 0x20 || c == 0x7F)
            return {};
        // A portable callsign stays in one folder this way: JA1ABC/1 becomes JA1ABC-1.txt.
        if (c == '/' || c == '\\')
            k[i] = '-';
    }
    if (k.empty() || k == "." || k == ".." || folder.trimmed().isEmpty())
        return {};
    const QString name = fromCp932(k) + QStringLiteral(".txt");
    if (name.contains(QLatin1Char('/')))
        return {}; // a trail byte that decoded to '/': never
    const QDir dir(QDir::cleanPath(folder));
    const QString path = QDir::cleanPath(dir.absoluteFilePath(name));
    // The finished path must have the memo folder as its direct parent; a name that leads
    // elsewhere is refused.
    if (QFileInfo(path).absolutePath() != QDir::cleanPath(dir.absolutePath()))
        return {};
    return path;
}

// Finds a memo whose name differs in letter case, so ja1abc.txt serves JA1ABC on a file system
// that tells them apart. Without a match the given path comes back and can name a new file.
QString ExistingMemoPath(const QString& path)
{
    if (path.isEmpty() || QFileInfo::exists(path))
        return path;
    const QFileInfo fi(path);
    const QStringList entries = QDir(fi.absolutePath()).entryList(QDir::Files | QDir::Hidden);
    for (const QString& e : entries)
        if (e.compare(fi.fileName(), Qt::CaseInsensitive) == 0)
            return fi.absoluteDir().filePath(e);
    return path;
}

bool MayStartMemo(std::string_view key)
{
    const std::string_view k = cp932::trimBlanks(key);
    // Lengths are bytes after trimming. Four to 20 pass; two or three pass when the second is a
    // digit, so "J1A" may start a memo and "JCC" may not.
    return k.size() <= 20 && (k.size() > 3 || (k.size() > 1 && k[1] >= '0' && k[1] <= '9'));
}

QString ReadPlainMemo(std::string_view bytes)
{
    QString t = fromCp932(bytes);
    // The editor works with single newlines; WritePlainMemo() puts the pairs back.
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return t;
}

std::string WritePlainMemo(const QString& text)
{
    QString t = text;
    // Qt marks paragraph and line breaks with its own characters, which have no CP932 form, so
    // they become newlines before encoding.
    t.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    t.replace(QChar::LineSeparator, QLatin1Char('\n'));
    // Pairs shrink to one newline first, or the loop below would turn them into "\r\r\n".
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    std::string out = toCp932(t), crlf;
    crlf.reserve(out.size() + out.size() / 16);
    // Working on bytes is sound here because 0x0A is not a CP932 trail byte.
    for (const char c : out) {
        if (c == '\n')
            crlf += '\r';
        crlf += c;
    }
    return crlf;
}

// Tests the whole text once and looks at single characters just when that fails. The result names
// an offending character once, in the order of first appearance.
QString UnencodableChars(const QString& text)
{
    bool ok = true;
    cp932::fromUtf8(text.toStdString(), &ok);
    if (ok)
        return {};
    QString bad;
    for (int i = 0; i < text.size(); ++i) {
        // A surrogate pair is one character and is tested as a unit, since half of it is not valid
        // text.
        const int n = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString c = text.mid(i, n);
        i += n - 1;
        if (bad.contains(c))
            continue;
        bool one = true;
        cp932::fromUtf8(c.toStdString(), &one);
        if (!one)
            bad += c;
    }
    return bad;
}

bool IsRtf(std::string_view bytes) { return bytes.substr(0, 5) == "{\\rtf"; }

namespace {

void appendEscaped(std::string& out, const QString& text)
{
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const char16_t u = c.unicode();
        if (u == '\\' || u == '{' || u == '}') {
            out += '\\';
            out += char(u);
        } else if (u == '\t') {
            // The space ends the control word and is consumed with it on reading; without it a
            // following letter would join the word.
            out += "\\tab ";
        } else if (u == QChar::LineSeparator || u == '\n') {
            out += "\\line ";
        } else if (u >= 0x20 && u < 0x80) {
            out += char(u);
        } else if (u < 0x20) {
            // Other control characters have no use in the text and are left out.
            continue;
        } else {
            const int n = c.isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
            const QString one = text.mid(i, n);
            bool ok = true;
            const std::string bytes = cp932::fromUtf8(one.toStdString(), &ok);
            if (ok) {
                for (const char b : bytes) {
                    char hex[8];
                    // A two-byte character gives two escapes: hiragana A, bytes 82 A0, becomes
                    // \'82\'a0.
                    std::snprintf(hex, sizeof hex, "\\'%02x", unsigned(static_cast<unsigned char>(b)));
                    out += hex;
                }
            } else {
                for (int k = 0; k < n; ++k)
                    out += "\\u" + std::to_string(int(static_cast<std::int16_t>(text[i + k].unicode()))) + "?";
            }
            i += n - 1;
        }
    }
}

} // namespace

// Builds the body first, because the font and colour tables fill up as the fragments are visited,
// and then puts the header with the finished tables in front.
std::string WriteMemoRtf(const QTextDocument& doc)
{
    std::vector<QString> fonts;
    std::vector<QColor> colors;
    const auto fontIndex = [&](const QString& family) {
        for (std::size_t i = 0; i < fonts.size(); ++i)
            if (fonts[i] == family)
                return int(i);
        fonts.push_back(family);
        return int(fonts.size() - 1);
    };
    // Numbers start at 1, as entry 0 of an RTF colour table is the automatic colour.
    const auto colorIndex = [&](const QColor& c) {
        for (std::size_t i = 0; i < colors.size(); ++i)
            if (colors[i] == c)
                return int(i + 1);
        colors.push_back(c);
        return int(colors.size());
    };
    // Registering the default family first gives it index 0, which \deff0 in the header refers to.
    fontIndex(doc.defaultFont().family());
    std::string body;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        const Qt::Alignment a = b.blockFormat().alignment();
        body += "\\pard";
        // Paragraphs neither centred nor right-aligned are written as left-aligned, justified ones
        // included.
        body += a & Qt::AlignHCenter ? "\\qc" : a & Qt::AlignRight ? "\\qr" : "\\ql";
        body += ' ';
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            if (!f.isValid())
                continue;
            const QTextCharFormat cf = f.charFormat();
            const QFont font = cf.font();
            // The fragment gets a group of its own, so its formatting ends at the closing brace
            // and need not be switched off.
            body += "{\\f" + std::to_string(fontIndex(font.family()));
            // A font sized in pixels reports no point size and takes that of the default font.
            const double pt = font.pointSizeF() > 0 ? font.pointSizeF() : doc.defaultFont().pointSizeF();
            // RTF counts half points: 10.5 pt gives 21. Adding 0.5 rounds to the nearest.
            if (pt > 0)
                body += "\\fs" + std::to_string(int(pt * 2 + 0.5));
            if (font.bold())
                body += "\\b";
            if (font.italic())
                body += "\\i";
            if (font.underline())
                body += "\\ul";
            if (font.strikeOut())
                body += "\\strike";
            // Text without a colour of its own gets no \cf and so keeps the reader's automatic
            // colour.
            if (cf.hasProperty(QTextFormat::ForegroundBrush))
                body += "\\cf" + std::to_string(colorIndex(cf.foreground().color()));
            body += ' ';
            appendEscaped(body, f.text());
            body += '}';
        }
        // \par separates paragraphs; one after the last would add an empty paragraph whenever the
        // memo is loaded.
        if (b.next().isValid())
            body += "\\par\r\n";
    }
    std::string out = "{\\rtf1\\ansi\\ansicpg932\\deff0\\uc1{\\fonttbl";
    for (std::size_t i = 0; i < fonts.size(); ++i) {
        out += "{\\f" + std::to_string(i) + "\\fcharset128 ";
        appendEscaped(out, fonts[i]);
        out += ";}";
    }
    // The semicolon right after the word closes an empty entry 0, so the first real colour is
    // number 1.
    out += "}{\\colortbl;";
    for (const QColor& c : colors)
        out += "\\red" + std::to_string(c.red()) + "\\green" + std::to_string(c.green()) + "\\blue" +
            std::to_string(c.blue()) + ";";
    out += "}\r\n" + body + "\r\n}\r\n";
    return out;
}

namespace {

// What a brace saves and restores. Paragraph format, tables and gathered bytes stay in the reader,
// since they are not tied to a group.
struct RtfState {
    bool bold = false, italic = false, underline = false, strike = false;
    int font = -1, halfPoints = 0, color = 0, skipAfterU = 1;
    bool skip = false; // a destination without text
    int destination = 0; // 1 font table, 2 colour table
};

// Reads one pass over the RTF. Run() splits it into braces, control words and characters,
// control() changes the state, and text() gathers bytes that flush() decodes and inserts. The view
// and the document must outlive the reader.
class RtfReader {
public:
    RtfReader(std::string_view rtf, QTextDocument& doc) : s_(rtf), doc_(doc), cursor_(&doc) { }

    void Run()
    {
        doc_.clear();
        // Starts again at the beginning of the emptied document.
        cursor_ = QTextCursor(&doc_);
        std::vector<RtfState> stack;
        RtfState st;
        std::size_t i = 0;
        int pendingSkip = 0;
        while (i < s_.size()) {
            const char c = s_[i];
            if (c == '{') {
                // Text before the brace is inserted now, or it would take on the formatting set
                // inside the group.
                flush(st);
                stack.push_back(st);
                ++i;
                continue;
            }
            if (c == '}') {
                flush(st);
                // A font name whose group ends without a semicolon is still entered in the table.
                if (st.destination == 1 && !fontName_.empty())
                    endFont();
                // A closing brace without an opening one ends the reading; the text so far stays.
                if (stack.empty())
                    break;
                st = stack.back();
                stack.pop_back();
                ++i;
                continue;
            }
            // Line breaks in the source are mere layout; paragraphs come from \par.
            if (c == '\r' || c == '\n') {
                ++i;
                continue;
            }
            if (c != '\\') {
                ++i;
                if (pendingSkip > 0) {
                    --pendingSkip;
                    continue;
                }
                text(st, c);
                continue;
            }
            // A control symbol or word.
            ++i;
            if (i >= s_.size())
                break;
            const char n = s_[i];
            if (n == '\'' && i + 2 < s_.size() && std::isxdigit(static_cast<unsigned char>(s_[i + 1])) &&
                std::isxdigit(static_cast<unsigned char>(s_[i + 2]))) {
                const int byte = std::stoi(std::string(s_.substr(i + 1, 2)), nullptr, 16);
                i += 3;
                if (pendingSkip > 0) {
                    --pendingSkip;
                    continue;
                }
                // The byte is gathered, not decoded, as it may be half of a character: \'82 and
                // \'a0 make sense just together.
                text(st, char(byte));
                continue;
            }
            if (!std::isalpha(static_cast<unsigned char>(n))) {
                ++i;
                // Marks a destination a reader may ignore. Its text is skipped until the closing
                // brace restores the outer state.
                if (n == '*')
                    st.skip = true;
                else if (n == '\\' || n == '{' || n == '}')
                    text(st, n);
                else if (n == '~')
                    unicode(st, 0xA0);
                else if (n == '_')
                    unicode(st, 0x2011);
                continue;
            }
            std::size_t e = i;
            while (e < s_.size() && std::isalpha(static_cast<unsigned char>(s_[e])))
                ++e;
            const std::string word(s_.substr(i, e - i));
            bool hasParam = false;
            long param = 0;
            std::size_t p = e;
            if (p < s_.size() && (s_[p] == '-' || std::isdigit(static_cast<unsigned char>(s_[p])))) {
                const bool negative = s_[p] == '-';
                if (negative)
                    ++p;
                // Stopping once param reaches 100000000 keeps it at 999999999 or less, which fits
                // a 32-bit long.
                while (p < s_.size() && std::isdigit(static_cast<unsigned char>(s_[p])) && param < 100000000)
                    param = param * 10 + (s_[p++] - '0');
                if (negative)
                    param = -param;
                hasParam = true;
            }
            // One space belongs to the control word as its end; further spaces are text.
            if (p < s_.size() && s_[p] == ' ')
                ++p;
            i = p;
            pendingSkip = 0;
            control(st, word, hasParam, param, pendingSkip);
        }
        flush(st);
        // The last paragraph has no \par behind it, so its alignment is applied here.
        cursor_.setBlockFormat(blockFormat_);
    }

private:
    void control(RtfState& st, const std::string& w, bool has, long v, int& pendingSkip)
    {
        static const char* const noText[] = {"info",   "stylesheet", "pict",     "object",    "header", "footer",
                                              "headerl", "headerr",  "footerl",  "footerr",   "listtable",
                                              "listoverridetable", "rsidtbl", "generator", "xmlnstbl", "themedata",
                                              "colorschememapping", "latentstyles", "datastore", "fldinst"};
        if (w == "fonttbl") {
            st.destination = 1;
            return;
        }
        if (w == "colortbl") {
            st.destination = 2;
            colors_.clear(); // its first ';' ends the automatic entry 0
            return;
        }
        for (const char* d : noText)
            if (w == d) {
                st.skip = true;
                return;
            }
        if (st.destination == 1) {
            // Inside the font table \f gives the number under which endFont() files the name that
            // follows.
            if (w == "f" && has)
                fontNo_ = int(v);
            return;
        }
        if (st.destination == 2) {
            if (w == "red")
                color_.setRed(int(v));
            else if (w == "green")
                color_.setGreen(int(v));
            else if (w == "blue")
                color_.setBlue(int(v));
            return;
        }
        // A switch without a number or with a nonzero one turns on: \b and \b1 set bold, \b0
        // clears it.
        const bool on = !has || v != 0;
        if (w == "b")
            st.bold = on;
        else if (w == "i")
            st.italic = on;
        else if (w == "ul")
            st.underline = on;
        else if (w == "ulnone")
            st.underline = false;
        else if (w == "strike")
            st.strike = on;
        else if (w == "f")
            st.font = int(v);
        else if (w == "fs")
            st.halfPoints = int(v);
        else if (w == "cf")
            st.color = int(v);
        else if (w == "plain")
            st.bold = st.italic = st.underline = st.strike = false, st.color = 0, st.halfPoints = 0;
        else if (w == "uc")
            st.skipAfterU = int(v);
        else if (w == "u") {
            // Bytes gathered before the code go in first, which keeps the order of the text.
            flush(st);
            // Undoes the signed form: -21504 + 65536 = 44032, which is U+AC00.
            unicode(st, char16_t(static_cast<std::uint16_t>(v < 0 ? v + 65536 : v)));
            pendingSkip = st.skipAfterU;
        } else if (w == "par") {
            flush(st);
            if (!st.skip) {
                // The alignment is applied to the paragraph that ends here, and the new one starts
                // with it until \pard or another alignment word changes it.
                cursor_.setBlockFormat(blockFormat_);
                cursor_.insertBlock(blockFormat_);
            }
        } else if (w == "line") {
            unicode(st, QChar::LineSeparator);
        } else if (w == "tab") {
            unicode(st, '\t');
        } else if (w == "pard") {
            blockFormat_.setAlignment(Qt::AlignLeft);
        } else if (w == "ql" || w == "qj") {
            blockFormat_.setAlignment(Qt::AlignLeft);
        } else if (w == "qc") {
            blockFormat_.setAlignment(Qt::AlignHCenter);
        } else if (w == "qr") {
            blockFormat_.setAlignment(Qt::AlignRight);
        } else {
            static const std::pair<const char*, char16_t> symbols[] = {
                {"lquote", 0x2018}, {"rquote", 0x2019}, {"ldblquote", 0x201C}, {"rdblquote", 0x201D},
                {"bullet", 0x2022}, {"endash", 0x2013}, {"emdash", 0x2014},   {"emspace", 0x2003},
                {"enspace", 0x2002}};
            // A word found neither here nor above has no effect, so unknown formatting is dropped
            // while its text stays.
            for (const auto& [name, u] : symbols)
                if (w == name)
                    unicode(st, u);
        }
    }

    // Sends a byte where the state says: nowhere, into a font name, to the colour table or into
    // the text. In the colour table just the semicolon matters, as the values come from control
    // words.
    void text(RtfState& st, char byte)
    {
        if (st.skip)
            return;
        if (st.destination == 1) {
            if (byte == ';')
                endFont();
            else
                fontName_ += byte;
            return;
        }
        if (st.destination == 2) {
            if (byte == ';') {
                colors_.push_back(color_);
                // Back to black, so an entry that lacks a component counts it as 0 and not as the
                // previous colour's.
                color_ = QColor(0, 0, 0);
            }
            return;
        }
        bytes_ += byte;
    }

    void unicode(RtfState& st, char16_t u)
    {
        if (st.skip || st.destination)
            return;
        // Gathered bytes are inserted ahead of the character, as it bypasses the byte buffer.
        flush(st);
        insert(st, QString(QChar(u)));
    }

    void endFont()
    {
        // The name arrives as CP932 bytes, possibly from hex escapes, so it is decoded once
        // complete.
        fonts_[fontNo_] = fromCp932(fontName_).trimmed();
        fontName_.clear();
    }

    // The bytes gathered so far, as CP932 text in the state's format.
    void flush(const RtfState& st)
    {
        if (bytes_.empty())
            return;
        const std::string b = std::move(bytes_);
        // A moved-from string has no guaranteed content, and the next text must start empty.
        bytes_.clear();
        insert(st, fromCp932(b));
    }

    // Builds the format from the state each time, so nothing carries over from earlier text. Size,
    // family and colour are left unset when the state has no usable value, and the document's
    // defaults then apply.
    void insert(const RtfState& st, const QString& t)
    {
        QTextCharFormat f;
        f.setFontWeight(st.bold ? QFont::Bold : QFont::Normal);
        f.setFontItalic(st.italic);
        f.setFontUnderline(st.underline);
        f.setFontStrikeOut(st.strike);
        if (st.halfPoints > 0)
            f.setFontPointSize(st.halfPoints / 2.0);
        if (auto it = fonts_.find(st.font); it != fonts_.end() && !it->second.isEmpty())
            f.setFontFamilies({it->second});
        // Colour 0 is the automatic one, and a number beyond the table is treated the same way.
        if (st.color > 0 && st.color < int(colors_.size()))
            f.setForeground(colors_[std::size_t(st.color)]);
        cursor_.setBlockFormat(blockFormat_);
        cursor_.insertText(t, f);
    }

    std::string_view s_;
    QTextDocument& doc_;
    QTextCursor cursor_;
    QTextBlockFormat blockFormat_;
    std::string bytes_, fontName_;
    std::map<int, QString> fonts_;
    int fontNo_ = 0;
    // One placeholder stands for entry 0, so a memo without a colour table has no selectable
    // colour.
    std::vector<QColor> colors_{QColor()};
    QColor color_{0, 0, 0};
};

} // namespace

void ReadMemoRtf(std::string_view rtf, QTextDocument& doc) { RtfReader(rtf, doc).Run(); }

} // namespace nubrix
