/*
 * Interprets the print definitions of QSL cards: lines that begin with # are commands, lines that
 * begin with ? are conditions, and the result goes to a printer page, a preview image or an ADIF
 * file. Run resets the variables, opens the document for a single card and starts runLines, which
 * prepares a line and hands it to command or condition; these move Card::line themselves.
 * Variables, drawing settings and definition lines live in the shared QslState, while Card holds
 * what lasts for one run. The last functions bind and release the QR encoder library.
 */
#include "qsl/QslLang.h"

#include "core/Helpers.h"
#include "engine/Nubrix50.h"
#include "platform/TextCodec.h"
#include "platform/text/Cp932.h"
#include "core/PrintPage.h"
#include "qsl/RigAntTableRules.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QStandardPaths>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <dlfcn.h>
#include <unistd.h>

namespace nubrix {

// ---------------------------------------------------------------- texts

std::string QslText(const char* utf8) { return toCp932(QString::fromUtf8(utf8)); }

namespace {

// %1 takes the statement and %2 the line number counted from 1. The # is part of this template
// because paramError gets the statement without it; kUnknown is filled with the raw line, which
// still has its own.
const char* const kParamError = "#%1\r　↑QSL印刷命令エラー（%2行目）\r\rパラメータ不足、又はカンマがありません！";
const char* const kUnknown = "%1\r　↑この命令は使えません！（%2行目）";
const char* const kJump = "ジャンプできません！";
const char* const kLoop = "ループが1,000回を超えました。";
const char* const kAdifWrite = "ADIFファイルが書き込めません";

// A CP932 lead byte opens a two-byte character whose second byte can equal an ASCII letter or
// backslash, so the scanners below step over both bytes at once.
bool isLead(char c) { return cp932::isLeadByte(static_cast<unsigned char>(c)); }

bool startsWithNoCase(std::string_view text, std::string_view word)
{
    if (text.size() < word.size())
        return false;
    // The casts to unsigned char are required: tolower is undefined for the negative values that
    // CP932 bytes have as plain char.
    for (std::size_t i = 0; i < word.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(word[i])))
            return false;
    return true;
}

// Past the end the result is a zero byte, which fails the letter ranges callers test, so they need
// no length check of their own.
char upperAt(std::string_view text, std::size_t i)
{
    return i < text.size() ? char(std::toupper(static_cast<unsigned char>(text[i]))) : '\0';
}

// The first integer of text (a "-" right before a digit counts); def when none.
bool firstInt(std::string_view text, long long& value)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (isLead(text[i])) {
            ++i;
            continue;
        }
        if (std::isdigit(static_cast<unsigned char>(text[i]))) {
            // The minus must touch the digit: "a-5" gives -5, "- 5" gives 5.
            const bool neg = i > 0 && text[i - 1] == '-';
            long long v = 0;
            // Capped at 1000000000 after each digit, so a digit string of whatever length cannot
            // overflow; the digits are still consumed to their end.
            for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
                v = std::min<long long>(v * 10 + (text[i] - '0'), 1000000000LL);
            value = neg ? -v : v;
            return true;
        }
    }
    // value is left untouched when there is no number, so callers set their default beforehand.
    return false;
}

QString qtext(std::string_view cp932) { return fromCp932(cp932); }

// The lowest byte is red, then green, then blue: 0x0000FF is pure red and 0xFF0000 pure blue.
QColor colorOf(std::uint32_t c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

// The command words in matching order.
const char* const kCommands[] = {
    "Substr",   "Print", "Jst2Utc", "Utc2Jst", "Adif",   "FontStyle", "FontColor", "FontSize",
    "FontName", "Mark",  "Line",    "FillBox", "Ellips", "Bmp",       "Jpg",       "SetXY",
    "Size",     "Read",  "Load",    "Text",    "Goto",   "Mov",       "EndLoop",   "DoLoop",
    "Exit",     "Rig#",  "Rig=",    "PrnLoad", "Yoko",   "MaxCall",   "End",       "QRCode",
};
// The values are indexes into kCommands, so both lists must keep the same order and length. The
// order is also the priority, because the first word that is a prefix of the text wins: EndLoop
// has to stand before End, or #EndLoop would be read as End.
enum Cmd {
    CSubstr,
    CPrint,
    CJst2Utc,
    CUtc2Jst,
    CAdif,
    CFontStyle,
    CFontColor,
    CFontSize,
    CFontName,
    CMark,
    CLine,
    CFillBox,
    CEllips,
    CBmp,
    CJpg,
    CSetXY,
    CSize,
    CRead,
    CLoad,
    CText,
    CGoto,
    CMov,
    CEndLoop,
    CDoLoop,
    CExit,
    CRigNo,
    CRigName,
    CPrnLoad,
    CYoko,
    CMaxCall,
    CEnd,
    CQRCode,
};

const char* const kConditions[] = {
    "DXST", "UTC",  "Rcv",  "Potbl", "Name", "QslM",  "Qsl",  "$$",    "RmStr", "Space",
    "Club", "User", "CQde", "Check", "Freq", "Kanji", "Data", "nData", "End",
};
// Tied to kConditions by position in the same way. QslM stands before Qsl, which would otherwise
// swallow it.
enum Cond {
    QDxst,
    QUtc,
    QRcv,
    QPotbl,
    QName,
    QQslM,
    QQsl,
    QVar,
    QRmStr,
    QSpace,
    QClub,
    QUser,
    QCQde,
    QCheck,
    QFreq,
    QKanji,
    QData,
    QnData,
    QEnd,
};

// Words are compared as prefixes and the first hit wins, so what follows the word, such as a
// variant letter or a number, is left to the caller. length is written on a hit and stays as it
// was when -1 is returned.
int matchWord(std::string_view text, const char* const* words, std::size_t count, std::size_t* length)
{
    for (std::size_t i = 0; i < count; ++i)
        if (startsWithNoCase(text, words[i])) {
            if (length)
                *length = std::strlen(words[i]);
            return int(i);
        }
    return -1;
}

// A record field may fill its array without a terminating zero, so the length is bounded by the
// array's size before the blanks on the right are cut.
std::string trimmedField(const char* p, std::size_t max)
{
    return std::string(cp932::trimRight(std::string_view(p, strnlen(p, max))));
}

} // namespace

// ---------------------------------------------------------------- lines and fields

std::string PrepareDefLine(std::string_view line)
{
    line = line.substr(0, std::min(line.find('\0'), line.size()));
    std::string s(cp932::cut(line, kQslLineMax));
    // Text lines and labels go back as they stand; the clean-up below is for commands and
    // conditions.
    if (s.empty() || (s[0] != '#' && s[0] != '?'))
        return s;
    std::size_t i = 1;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        ++i;
    std::string out = s.substr(0, 1) + s.substr(i);
    std::replace(out.begin(), out.end(), '\t', ' ');
    // What follows the last quote is dropped as a remark: the line # Print 10,20,"abc" note
    // becomes #Print 10,20,"abc". A line without quotes is kept whole.
    const auto q = out.rfind('"');
    if (q != std::string::npos)
        out.resize(q + 1);
    return out;
}

// Splits at commas outside quotes. The line Print 10, 20,"a,b" gives the three fields Print 10,
// then 20, then a,b; the first still carries the command word, and ParseNumberParam finds the
// number in it. The result has at least one field, and a comma at the very end adds an empty one.
std::vector<std::string> SplitDefFields(std::string_view text)
{
    std::vector<std::string> fields;
    std::size_t i = 0;
    while (true) {
        while (i < text.size() && text[i] == ' ')
            ++i;
        std::string f;
        if (i < text.size() && text[i] == '"') {
            ++i;
            while (i < text.size()) {
                if (isLead(text[i]) && i + 1 < text.size()) {
                    f.append(text.substr(i, 2));
                    i += 2;
                    continue;
                }
                if (text[i] == '"') {
                    // Two quotes in a row inside a quoted field stand for one quote character and
                    // do not close the field.
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        f.push_back('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                f.push_back(text[i++]);
            }
            // Whatever stands after the closing quote up to the comma is dropped.
            while (i < text.size() && text[i] != ',')
                i += isLead(text[i]) ? 2 : 1;
        } else {
            while (i < text.size() && text[i] != ',') {
                const std::size_t len = isLead(text[i]) && i + 1 < text.size() ? 2 : 1;
                f.append(text.substr(i, len));
                i += len;
            }
        }
        fields.push_back(std::move(f));
        if (i >= text.size())
            break;
        ++i; // the comma
    }
    return fields;
}

// Adds the first integer in the field and the first variable $$U to $$Z: with V = 25, "100$$V"
// gives 125 and "100-$$V" gives 75. A missing number or variable counts as 0, so a field of plain
// words yields 0 and no error.
int ParseNumberParam(std::string_view field, const std::array<int, 6>& intVars)
{
    long long value = 0;
    // The number is looked for outside a variable name.
    std::string plain(field);
    int var = 0;
    const auto at = plain.find("$$");
    if (at != std::string::npos && at + 2 < plain.size()) {
        const char v = upperAt(plain, at + 2);
        if (v >= 'U' && v <= 'Z') {
            var = intVars[std::size_t(v - 'U')];
            if (at > 0 && plain[at - 1] == '-') {
                var = -var;
                plain[at - 1] = ' ';
            }
            // The variable's three characters are blanked, so the search for a number sees just
            // the rest of the field.
            plain.replace(at, 3, "   ");
        }
    }
    if (!firstInt(plain, value))
        value = 0;
    // The sum is formed in 64 bits and then limited to plus or minus 1000000000, which fits an
    // int.
    return int(std::clamp<long long>(value + var, -1000000000LL, 1000000000LL));
}

// The scan does not stop at a hit, so the last matching line decides both the number returned and
// *line. A command without a number gives 0; kNoDefCommand means that no line has it. Blanks after
// the # are skipped as in PrepareDefLine.
int FindDefCommand(const std::vector<std::string>& lines, std::string_view name, int* line)
{
    int found = kNoDefCommand;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        if (l.empty() || l[0] != '#')
            continue;
        std::size_t k = 1;
        while (k < l.size() && (l[k] == ' ' || l[k] == '\t'))
            ++k;
        const std::string_view text = std::string_view(l).substr(k);
        if (!startsWithNoCase(text, name))
            continue;
        long long v = 0;
        found = firstInt(text.substr(name.size()), v) ? int(v) : 0;
        if (line)
            *line = int(i);
    }
    return found;
}

int MatchDefCommand(std::string_view text, std::size_t* wordLength)
{
    return matchWord(text, kCommands, std::size(kCommands), wordLength);
}

int MatchDefCondition(std::string_view text, std::size_t* wordLength)
{
    return matchWord(text, kConditions, std::size(kConditions), wordLength);
}

int FindConditionEnd(const std::vector<std::string>& lines, int line)
{
    const int n = int(lines.size());
    auto isCondition = [&](int i) { return !lines[std::size_t(i)].empty() && lines[std::size_t(i)][0] == '?'; };
    int i = line + 1;
    while (i < n && isCondition(i))
        ++i;
    if (i >= n)
        return n;
    const int body = i;
    int j = body + 1;
    while (j < n && !isCondition(j))
        ++j;
    // Only the condition word End closes a block, not "End" inside a text.
    if (j < n && MatchDefCondition(PrepareDefLine(lines[std::size_t(j)]).substr(1)) == QEnd)
        return j + 1;
    return body + 1;
}

bool LoadDefinitionLines(const QString& path, std::vector<std::string>& lines)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = f.readAll();
    if (f.error() != QFileDevice::NoError)
        return false;
    // Cleared only after the whole file has been read, so a failed load leaves the caller's lines
    // alone.
    lines.clear();
    std::string_view rest(data.constData(), std::size_t(data.size()));
    while (!rest.empty()) {
        const auto nl = rest.find('\n');
        std::string_view l = rest.substr(0, nl);
        // Both LF and CRLF endings are accepted. Empty lines are kept, because jumps and messages
        // count lines; a newline at the end of the file adds no extra one.
        if (!l.empty() && l.back() == '\r')
            l.remove_suffix(1);
        lines.emplace_back(l);
        if (nl == std::string_view::npos)
            break;
        rest.remove_prefix(nl + 1);
    }
    return true;
}

QString DefinitionRelativePath(std::string_view name, const QString& folder)
{
    // Decoded before backslashes are replaced: the second byte of a CP932 character can be a
    // backslash byte, and replacing it in the raw text would break the name.
    QString p = qtext(name);
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (p.startsWith(QLatin1Char('/')))
        return p;
    return QDir(folder).filePath(p);
}

// ---------------------------------------------------------------- host defaults

int QslHost::ShowMessage(const std::string& text, const std::string& caption, unsigned flags)
{
    (void)flags;
    // Without a user interface the message goes to stderr, converted from CP932 to UTF-8, and the
    // call returns at once.
    std::fprintf(stderr, "%s: %s\n", cp932::toUtf8(caption).c_str(), cp932::toUtf8(text).c_str());
    return 1;
}

int QslHost::ChooseRigAntRow(bool choose)
{
    (void)choose;
    // The default asks nothing and keeps the current row, or 0 without a state or rig table; it
    // therefore does not cancel a card by itself the way a -1 does in readNext.
    return State && State->Rig ? State->Rig->CurrentRow : 0;
}

// ---------------------------------------------------------------- the run

struct QslInterpreter::Card {
    // Set when the card goes to paper. Run clears it in ADIF mode, so there print and adif are not
    // both true.
    bool print = false;
    bool quick = false;
    bool adif = false;
    // Index into DefLines counted from 0; messages show it plus 1.
    int line = 0;
    int offX = 0, offY = 0; // printer offsets, 0.1 mm
    // #ExitX sets this to 1000, so that the preview draws what follows 100 mm further right, where
    // paper would get a new page.
    int previewOffX = 0;
    // Index of the last #DoLoop. The number of lines stands for none: #EndLoop then jumps past the
    // end and the definition is over.
    int loopStart = 0;
    // Counts the #EndLoop jumps of the whole run and is not reset by #DoLoop, so several loops
    // share the limit of 1000.
    int loopCount = 0;
    // Right edge of the last plain or right-aligned #Print in device units; a later #Print can go
    // on from there.
    int prevEnd = 0;
    // error makes runLines report failure, while ended finishes the card as a success.
    bool error = false;
    bool ended = false;
    bool lastCard = false; // #Read met the end of the table
    int loadLine = -1; // the #Load line of the calling definition
    std::string raw; // the line as written
};

// state and host are held by reference and must outlive the interpreter; printer and preview may
// be null. The host gets the state's address so that its own methods can reach the tables.
QslInterpreter::QslInterpreter(QslState& state, QslHost& host, PrintPage* printer, ImagePage* preview)
    : st_(state), host_(host), printer_(printer), preview_(preview)
{
    host_.State = &st_;
}

// Cards for the screen and ADIF runs use the preview page, and so does a printing card without a
// printer. The result can be null, so callers test it before drawing.
PrintPage* QslInterpreter::target(Card& c)
{
    if (c.print && printer_)
        return printer_;
    return preview_;
}

// Offsets are added in tenths of a millimetre before the conversion. On paper this is the offset
// from the spin box plus #SetXY; on screen it is the shift made by #ExitX.
int QslInterpreter::devX(Card& c, int n, bool offset)
{
    PrintPage* t = target(c);
    if (!t)
        return 0;
    if (offset)
        n += t->OnPrinter() ? c.offX : c.previewOffX;
    return t->TenthMmToDevX(n);
}

// Unlike devX, the preview gets no vertical offset.
int QslInterpreter::devY(Card& c, int n, bool offset)
{
    PrintPage* t = target(c);
    if (!t)
        return 0;
    if (offset && t->OnPrinter())
        n += c.offY;
    return t->TenthMmToDevY(n);
}

// Sizes are tenths of a millimetre, capped at 4200. A negative width asks for two halves side by
// side, 2000 in all, and an extra frame is drawn around the left one. PreviewRight keeps the width
// in pixels as the wrapping limit for #PrintA.
void QslInterpreter::PreparePreviewImage(int w, int h)
{
    if (!preview_)
        return;
    const bool half = w < 0;
    if (half)
        w = 2000;
    w = std::min(w, 4200);
    h = std::min(h, 4200);
    const int dpi = ScreenDpi();
    const int dw = TenthMmToDev(dpi, false, w), dh = TenthMmToDev(dpi, false, h);
    st_.PreviewRight = dw;
    preview_->Reset(dw + 20, dh + 40);
    QPainter* p = preview_->Painter();
    p->setPen(QPen(QColor(0xC0, 0xC0, 0xC0), 0));
    p->setBrush(Qt::NoBrush);
    if (half)
        p->drawRect(QRect(QPoint(0, 0), QPoint((dw + 20) / 2 - 17 - 1, dh + 10 - 1)));
    p->drawRect(QRect(QPoint(0, 0), QPoint(dw + 3 - 1, dh + 10 - 1)));
}

// The message is shown before the host selects the failing line, so the selection is made once the
// message call has returned.
void QslInterpreter::message(Card& c, const std::string& text, const std::string& caption, unsigned flags)
{
    host_.ShowMessage(text, caption, flags);
    host_.SelectDefinitionLine(c.line);
}

// Returns false in every case, so a handler can report the error and leave with one return
// statement; unknown works the same way.
bool QslInterpreter::paramError(Card& c, const std::string& text)
{
    const std::string msg = toCp932(QString::fromUtf8(kParamError).arg(qtext(text)).arg(c.line + 1));
    message(c, msg, text, 0x10);
    c.error = true;
    return false;
}

bool QslInterpreter::unknown(Card& c)
{
    const std::string msg = toCp932(QString::fromUtf8(kUnknown).arg(qtext(c.raw)).arg(c.line + 1));
    message(c, msg, c.raw, 0x10);
    c.error = true;
    return false;
}

// The context is built anew for each text, so it sees the record read by the last #Read and the
// string variables set so far. Without a log it has no QSO and record number 0.
std::string QslInterpreter::expand(Card& c, std::string_view text)
{
    QslExpandContext ctx;
    ctx.Qso = st_.Log ? &st_.Log->Qso : nullptr;
    ctx.RecNo = st_.Log ? st_.Log->CurRecNo() : 0;
    ctx.Rig = st_.Rig;
    ctx.ForcedRigRow = st_.ForcedRigRow;
    ctx.ConfirmRig = st_.QslC1;
    ctx.IgnoreRigFreq = st_.QslC6;
    ctx.Print = c.print;
    ctx.Comment = st_.CoBox1;
    ctx.Version = st_.VersionText;
    ctx.OwnCallsign = st_.OwnCallsign;
    ctx.StrVars = &st_.StrVar;
    ctx.Now = st_.Now;
    return ExpandQslFormat(ctx, text);
}

void QslInterpreter::applyFont(Card& c, QPainter& p, int angle)
{
    QFont f(qtext(st_.Draw.FontName));
    const PrintPage* t = target(c);
    // Turned text on the preview is sized in pixels at 135 percent of the font size, so size 20
    // becomes 27; other text uses points. Qt rejects sizes below 1, hence the lower limit.
    if (angle != 0 && t && !t->OnPrinter())
        f.setPixelSize(std::max(1, st_.Draw.FontSize * 135 / 100));
    else
        f.setPointSize(std::max(1, st_.Draw.FontSize));
    // The style is a sum of bits: 1 bold, 2 italic, 4 underline, 8 strike-out. Style 5 is bold and
    // underlined.
    f.setBold(st_.Draw.FontStyle & 1);
    f.setItalic(st_.Draw.FontStyle & 2);
    f.setUnderline(st_.Draw.FontStyle & 4);
    f.setStrikeOut(st_.Draw.FontStyle & 8);
    p.setFont(f);
    p.setPen(colorOf(st_.Draw.FontColor));
    p.setBrush(Qt::NoBrush);
}

void QslInterpreter::applyPen(Card& c, QPainter& p)
{
    const PrintPage* t = target(c);
    // A negative width is meant in device pixels, so -3 is 3 pixels. A positive one is converted
    // from tenths of a millimetre on paper and scaled to two thirds on the preview, where 3
    // becomes 2 and 1 becomes 0.
    int w = st_.Draw.PenWidth;
    if (w < 0)
        w = -w;
    else if (t && t->OnPrinter())
        w = t->TenthMmToDevX(w);
    else
        w = w * 20 / 30;
    static const Qt::PenStyle kStyles[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine, Qt::DashDotLine,
                                           Qt::DashDotDotLine};
    // Style numbers outside 0 to 4 fall back to a solid line, which also keeps the table index in
    // range.
    const int s = st_.Draw.PenStyle >= 0 && st_.Draw.PenStyle <= 4 ? st_.Draw.PenStyle : 0;
    // Width 0 is one device pixel whatever the scale.
    QPen pen(colorOf(st_.Draw.PenColor), w, kStyles[s]);
    pen.setCosmetic(w == 0);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
}

int QslInterpreter::textWidth(Card& c, const std::string& text)
{
    PrintPage* t = target(c);
    if (!t || !t->Painter())
        return 0;
    // The painter may still hold another font, so the current one is set before measuring;
    // otherwise width and later drawing could differ.
    applyFont(c, *t->Painter());
    return t->Painter()->fontMetrics().horizontalAdvance(qtext(text));
}

int QslInterpreter::textHeight(Card& c)
{
    PrintPage* t = target(c);
    if (!t || !t->Painter())
        return 0;
    applyFont(c, *t->Painter());
    return t->Painter()->fontMetrics().height();
}

void QslInterpreter::drawText(Card& c, int x, int y, const std::string& text, int angle)
{
    PrintPage* t = target(c);
    if (!t || !t->Painter())
        return;
    QPainter& p = *t->Painter();
    applyFont(c, p, angle);
    const QFontMetrics fm = p.fontMetrics();
    // The slashed zero: a full-width zero with a slash over it.
    const bool phi = text == QslText("φ");
    p.save();
    // The origin is moved to the text's top left corner and the text is drawn one ascent below it,
    // so x and y mean the top and a rotation turns around that corner. Qt turns clockwise for
    // positive angles; the minus makes definition angles run counter-clockwise.
    p.translate(x, y);
    if (angle != 0)
        p.rotate(-angle);
    if (phi) {
        p.drawText(QPoint(0, fm.ascent()), QString::fromUtf8("０"));
        p.drawText(QPoint(0, fm.ascent()), QString::fromUtf8("／"));
    } else {
        p.drawText(QPoint(0, fm.ascent()), qtext(text));
    }
    p.restore();
}

// Relative picture names start from the folder of the definition in the editor, else of the chosen
// definition, else from the program folder.
QString QslInterpreter::pictureFolder() const
{
    const QString def = !st_.EditorPath.isEmpty() ? st_.EditorPath : st_.DefPath;
    return def.isEmpty() ? st_.ProgramDir : QFileInfo(def).absolutePath();
}

// Fields 0 to 3 are x, y, width and height, field 4 the file name; callers make sure that five
// fields exist. A knownPath marks the QR picture just written and replaces the name. Without a
// page that is printing the call succeeds without drawing, but the item has been counted.
bool QslInterpreter::picture(Card& c, const std::vector<std::string>& f, bool jpeg, const QString& knownPath)
{
    const int x = devX(c, ParseNumberParam(f[0], st_.IntVar));
    const int y = devY(c, ParseNumberParam(f[1], st_.IntVar));
    int w = ParseNumberParam(f[2], st_.IntVar), h = ParseNumberParam(f[3], st_.IntVar);
    const int x0 = ParseNumberParam(f[0], st_.IntVar), y0 = ParseNumberParam(f[1], st_.IntVar);
    const bool qr = !knownPath.isEmpty();
    const QString path = qr ? knownPath : DefinitionRelativePath(expand(c, f[4]), pictureFolder());
    ++st_.DrawCount;
    PrintPage* t = target(c);
    if (!t || !t->Painter() || !t->Printing())
        return true;
    // A QR picture changes with every card; it is read each time.
    QImage qrImage;
    QSize full;
    if (qr) {
        qrImage = DecodeBmpFile(path);
        full = qrImage.size();
    } else {
        full = st_.Pictures.FullSize(path, jpeg);
    }
    int dw = 0, dh = 0;
    // With neither side given, the picture's pixels are used as device pixels. With one side given
    // the other follows the aspect: height 300 for a 400x200 picture gives 300 * 400 / 200 = 600
    // for the width.
    if (w <= 0 && h <= 0) {
        dw = full.width(), dh = full.height();
    } else {
        if (w <= 0)
            w = int(RoundHalfAway(double(h) * full.width() / std::max(1, full.height())));
        if (h <= 0)
            h = int(RoundHalfAway(double(w) * full.height() / std::max(1, full.width())));
        // The size is the difference of two converted positions, so the right and lower edges fall
        // exactly where an item placed at x + w or y + h would start.
        dw = devX(c, x0 + w) - x;
        dh = devY(c, y0 + h) - y;
    }
    const QImage& img = qr ? qrImage : st_.Pictures.Get(path, jpeg, dw, dh);
    QPainter& p = *t->Painter();
    p.save();
    // Smoothing is off for QR pictures, so that their modules keep hard edges when scaled.
    p.setRenderHint(QPainter::SmoothPixmapTransform, !qr);
    p.drawImage(QRect(x, y, std::max(dw, 1), std::max(dh, 1)), img);
    p.restore();
    return true;
}

// Builds the text, lets the library write it to QrBmpPath as a bitmap and draws that file through
// picture. In the plain form the text comes from the current QSO and a callsign; otherwise it is
// the expanded fifth field, cut to 254 bytes without splitting a character.
bool QslInterpreter::qrCode(Card& c, std::vector<std::string> f, bool plain, char kind)
{
    if (f.size() < 5)
        f.resize(5);
    const std::string text = f[0];
    std::string payload;
    std::uint32_t option = 0;
    if (plain) {
        // Only the leading letters and digits count, so "ABCD/1" becomes "ABCD". With fewer than 4
        // characters the own callsign steps in, and if that is too short as well the command
        // fails.
        std::string call = expand(c, f[4]);
        std::size_t n = 0;
        while (n < call.size() && std::isalnum(static_cast<unsigned char>(call[n])))
            ++n;
        call.resize(n);
        if (call.size() < 4)
            call = st_.OwnCallsign;
        if (call.size() < 4 || !st_.Log)
            return paramError(c, text);
        payload = BuildQsoQrText(st_.Log->Qso, call);
        option = 0x10000FF;
    } else {
        payload = cp932::cut(expand(c, f[4]), 254);
        option = 0x2FFFFFF;
        // The sixth field, 0 to 4, becomes the top byte of the option: 3 gives 0x3FFFFFF. A number
        // out of range is taken as 0, while a missing field keeps the 2 set above.
        if (f.size() >= 6) {
            int cut = ParseNumberParam(f[5], st_.IntVar);
            if (cut < 0 || cut > 4)
                cut = 0;
            option = (std::uint32_t(cut) << 24) + 0xFFFFFF;
        }
    }
    (void)kind;
    if (payload.size() < 4)
        return paramError(c, text);
    // The folder has to exist before the library writes the bitmap into it.
    QDir().mkpath(QFileInfo(st_.QrBmpPath).absolutePath());
    const QByteArray bmp = QFile::encodeName(st_.QrBmpPath);
    if (const int rc = st_.QrFunc(payload.c_str(), bmp.constData(), option); rc < 0) {
        // Too long for any QR version is the definition's; the rest is the file.
        if (rc == ZVKQR_E_TOO_LONG || rc == ZVKQR_E_BAD_TEXT)
            return paramError(c, text);
        message(c, QslText("QRコードファイルが書き込めません！\r") + toCp932(st_.QrBmpPath), text, 0x10);
        c.error = true;
        return false;
    }
    return picture(c, f, false, st_.QrBmpPath);
}

bool QslInterpreter::openAdif(Card& c, const std::string& text)
{
    // The file is opened once and stays open in the state, so a later #Adif adds no second header
    // and its name is not looked at.
    if (st_.AdifFile)
        return true;
    QString path = QDir(st_.ProgramDir).filePath(QStringLiteral("AdifOut.adi"));
    const auto eq = text.find('=');
    if (eq != std::string::npos) {
        if (const auto q = QuotedPartText(text.substr(eq)); q) {
            // A relative name loses its folders and lands in the program folder: sub/out.adi
            // becomes out.adi there. An absolute path is used as it stands. Backslashes are turned
            // first, so that the folder part is recognised.
            const QString name = qtext(expand(c, *q)).replace(QLatin1Char('\\'), QLatin1Char('/'));
            path = name.startsWith(QLatin1Char('/')) ? name : QDir(st_.ProgramDir).filePath(QFileInfo(name).fileName());
        }
    }
    st_.AdifPath = path;
    st_.AdifFile = std::fopen(QFile::encodeName(path).constData(), "wb");
    const std::string head = AdifHeaderText(st_.VersionText) + "\r\n";
    if (!st_.AdifFile || std::fwrite(head.data(), 1, head.size(), st_.AdifFile) != head.size()) {
        message(c, QslText(kAdifWrite), toCp932(path), 0x10);
        c.error = true;
        return false;
    }
    return true;
}

bool QslInterpreter::writeAdifLine(Card& c, std::string text)
{
    AdifFixLengths(text);
    text += "\r\n";
    // Flushed line by line, so that a full disk is noticed at the line that failed and ends the
    // card there.
    if (!st_.AdifFile || std::fwrite(text.data(), 1, text.size(), st_.AdifFile) != text.size() ||
        std::fflush(st_.AdifFile) != 0) {
        message(c, QslText(kAdifWrite), toCp932(st_.AdifPath), 0x10);
        c.error = true;
        return false;
    }
    ++st_.DrawCount;
    // The line end is taken off again to look at the last five characters. Each line counts as
    // drawn, but just a line that ends with the EOR tag, in upper or lower case, counts as a
    // record put out.
    std::string tail = text.substr(0, text.size() - 2);
    if (tail.size() >= 5 && startsWithNoCase(std::string_view(tail).substr(tail.size() - 5), "<EOR>"))
        ++st_.OutputCount;
    return true;
}

// Previews and ADIF runs leave no marks. With QslC2 the mark is recorded at once together with the
// table index; without it the record number waits in PendingMarks until Run has closed the
// document.
void QslInterpreter::mark(Card& c, int recNo)
{
    if (!c.print || recNo <= 0)
        return;
    if (st_.QslC2)
        host_.RecordSentMark(recNo, st_.CurIndex);
    else
        st_.PendingMarks.push_back(recNo);
}

// Jumps go forward only, so #Goto cannot form an endless loop. A target with * looks for a line
// that starts with that label; a number counts lines from 1, so 12 sets index 11. A number past
// the end finishes the definition. A target that cannot be reached brings a warning, and the next
// line follows.
bool QslInterpreter::jumpTo(Card& c, const std::string& target)
{
    const int n = int(st_.DefLines.size());
    const auto star = target.find('*');
    if (star != std::string::npos) {
        std::string label = "*";
        for (std::size_t i = star + 1; i < target.size() && std::isdigit(static_cast<unsigned char>(target[i])); ++i)
            label.push_back(target[i]);
        for (int i = c.line; i < n; ++i)
            if (st_.DefLines[std::size_t(i)].compare(0, label.size(), label) == 0) {
                c.line = i;
                return true;
            }
    } else {
        long long to = 0;
        if (firstInt(target, to) && to > c.line + 1 && to <= n) {
            c.line = int(to) - 1;
            return true;
        }
        if (to > n && to > c.line + 1) {
            c.line = n;
            return true;
        }
    }
    host_.ShowMessage(QslText(kJump), c.raw, 0x30);
    ++c.line;
    return true;
}

// Moves on to the next QSO within the same card. The letter after Read decides what happens when
// the next entry belongs to another station: C, D and E end the card, F, J and K jump to the given
// target, and no letter means no comparison.
bool QslInterpreter::readNext(Card& c, char kind, const std::string& text)
{
    LogBlock* log = st_.Log;
    if (!log)
        return unknown(c);
    // Without printing the work table is not used: the log steps one record, and ZVK_btm takes
    // over when that fails.
    if (!c.print) {
        if (ZVK_skip(log, -1, 24) != 0)
            ZVK_btm(log, 24);
        ++c.line;
        return true;
    }
    auto entry = [&](int i) -> const QslWorkEntry* {
        return i >= 0 && i < int(st_.PrintWorkTable.size()) ? &st_.PrintWorkTable[std::size_t(i)] : nullptr;
    };
    // Builds the text by which two QSOs count as the same station. E and F add the Code field, D
    // and K use the callsign alone, and other letters take the first six characters of the station
    // key when QSL[0] is M. Unless the record has the DX flag, the result is reduced by
    // BaseCallsign.
    auto keyOf = [&](char k) {
        const QsoRecord& q = log->Qso;
        std::string key = trimmedField(q.Call, sizeof q.Call);
        if (k == 'E' || k == 'F')
            key += trimmedField(q.Code, sizeof q.Code);
        else if (k != 'D' && k != 'K' && q.QSL[0] == 'M') {
            if (const QslWorkEntry* e = entry(st_.CurIndex))
                key = e->StationKey.substr(0, 6);
        }
        if (!(q.Flags & kFlagDx))
            key = BaseCallsign(key);
        return std::string(cp932::trimRight(key));
    };
    const auto recNo = [&] {
        const QslWorkEntry* e = entry(st_.CurIndex);
        return e ? e->RecNo : 0;
    };
    // The current record is marked before CurIndex moves, since afterwards its number could no
    // longer be looked up.
    mark(c, recNo());
    const char test = kind == 'C' || kind == 'D' || kind == 'E' ? 'c'
        : kind == 'F' || kind == 'J' || kind == 'K'             ? 'j'
                                                                : 0;
    const char keyKind = kind == 'J' ? 'C' : kind;
    // Taken before the loop, because ZVK_read overwrites the record in the log. J shares the key
    // of C, so the two differ just in what a change leads to.
    const std::string saved = keyOf(keyKind);
    const std::string targetText = text.substr(std::min<std::size_t>(5, text.size()));
    while (st_.Running) {
        ++st_.CurIndex;
        const QslWorkEntry* e = entry(st_.CurIndex);
        if (!e || e->RecNo <= 0 || ZVK_read(log, e->RecNo, 3) != 0) {
            // The end of the table: this is the last card.
            c.lastCard = true;
            // Back to the last valid entry, so that CurIndex does not stay on the one that could
            // not be read.
            --st_.CurIndex;
            if (test == 'j')
                return jumpTo(c, targetText);
            c.ended = true;
            return true;
        }
        host_.ShowCurrentQso();
        ConvertQsoTimeZone(log->Qso, 1);
        if (test && keyOf(keyKind) != saved) {
            // The entry of the other station is not part of this card. The index goes back and the
            // former record is read and converted again, so the lines after a jump still print the
            // right QSO.
            --st_.CurIndex;
            if (const QslWorkEntry* back = entry(st_.CurIndex))
                ZVK_read(log, back->RecNo, 3), ConvertQsoTimeZone(log->Qso, 1);
            if (test == 'j')
                return jumpTo(c, targetText);
            c.ended = true;
            return true;
        }
        // Entries the host does not want are passed over, and the loop goes on to the next one.
        if (host_.IsQslStateWanted() && (st_.QslC2 || host_.FilterQslCard(std::string(), st_.CurIndex) >= 1))
            break;
    }
    if (!st_.Running) {
        c.ended = true;
        return true;
    }
    // Without a choice of rig and antenna, reported as -1, the card stops as failed.
    if (!c.adif && st_.QslC1 && host_.ChooseRigAntRow(true) == -1) {
        c.error = true;
        return false;
    }
    ++c.line;
    return true;
}

// A true condition moves to the next line, so conditions in a row must all hold; a false one goes
// where FindConditionEnd points. Some cases with an unusable number return early, and negation
// does not apply to them.
bool QslInterpreter::condition(Card& c, const std::string& text)
{
    std::size_t wl = 0;
    const int k = MatchDefCondition(text, &wl);
    if (k < 0)
        return unknown(c);
    // A "!" between the 4th character and the first quote negates.
    const std::size_t quote = std::min(text.find('"'), text.size());
    const bool negate = quote > 3 && std::string_view(text).substr(3, quote - 3).find('!') != std::string_view::npos;
    LogBlock* log = st_.Log;
    if (!log)
        return unknown(c);
    const QsoRecord& q = log->Qso;
    // From the first to the last quote, so quotes in between stay in the text. No quotes, or a
    // single one, give an empty text.
    auto quoted = [&]() -> std::string {
        const auto a = text.find('"');
        const auto b = text.rfind('"');
        return a == std::string::npos || a == b ? std::string() : text.substr(a + 1, b - a - 1);
    };
    long long num = 0;
    bool result = false;
    switch (k) {
    case QDxst: result = q.Flags & kFlagDx; break;
    case QUtc: result = q.Time[5] != 'J'; break;
    case QRcv: result = q.QSL[2] != ' ' && q.QSL[2] != '\0' && q.QSL[2] != st_.NonRcv; break;
    case QPotbl: result = isPortable(trimmedField(q.Call, sizeof q.Call).c_str()) != -1; break;
    case QName: result = !IsBlank(q.Name()); break;
    case QQslM: result = q.QSL[0] == 'M'; break;
    case QQsl: {
        const char n = text.size() > 3 ? text[3] : '\0';
        if (n == 'm' || n == 'M') {
            result = q.QSL[0] == 'M';
            break;
        }
        // Without a digit from 1 to 3 there is nothing to compare; the line is passed as if it
        // held. The digit selects QSL[0] to QSL[2], and the first character in quotes is compared
        // with it.
        if (n < '1' || n > '3') {
            ++c.line;
            return true;
        }
        const std::string want = quoted();
        result = !want.empty() && q.QSL[n - '1'] == want[0];
        break;
    }
    case QVar: {
        // Only the string variables $$A to $$T can be tested; the integer variables are refused
        // here.
        const char v = upperAt(text, 2);
        if (v < 'A' || v > 'T')
            return unknown(c);
        result = ContainsText(st_.StrVar[std::size_t(v - 'A')], expand(c, quoted()), true);
        break;
    }
    case QRmStr: {
        const std::string part = expand(c, quoted());
        result = ContainsText(q.Remarks1(), part, true) || ContainsText(q.Remarks2(), part, true);
        break;
    }
    case QSpace: result = IsBlank(expand(c, quoted())); break;
    case QClub: {
        const std::string call = trimmedField(q.Call, sizeof q.Call);
        // The length is tested first, so that the fourth and sixth characters exist.
        result = call.size() >= 6 && (call[3] == 'Y' || call[3] == 'Z') && call[5] >= 'A' && q.Code[0] != '\0' &&
            q.Code[0] < '5';
        break;
    }
    case QUser: {
        if (st_.UserList && st_.UserList->Count >= 0) {
            const std::string key = BaseCallsign(trimmedField(q.Call, sizeof q.Call));
            result = User_Seek(st_.UserList, key.c_str()) >= 1;
        }
        break;
    }
    case QCQde: result = q.Flags & kFlagCq; break;
    case QCheck: {
        const char n = text.size() > 5 ? text[5] : '\0';
        if (n != '1' && n != '2') {
            ++c.line;
            return true;
        }
        result = q.Flags & (n == '1' ? kFlagFree1 : kFlagFree2);
        break;
    }
    case QFreq: {
        firstInt(std::string_view(text).substr(wl), num);
        // A missing number or one below 1 ends the card without an error. The definition counts
        // from 1 and FreqPCheck from 0, so ?Freq3 compares with 2.
        if (num < 1) {
            c.ended = true;
            return true;
        }
        result = FreqPCheck(trimmedField(q.Freq(), 255).c_str()) == num - 1;
        break;
    }
    case QKanji: result = HasWideChars(expand(c, quoted())); break;
    case QData:
    case QnData: {
        const std::string_view rest = std::string_view(text).substr(wl);
        // The number is looked for in front of the first quote, so that digits inside the searched
        // words are not taken for the item number.
        const bool gotNumber = firstInt(rest.substr(0, std::min(rest.find('"'), rest.size())), num);
        if (!gotNumber || num < 1 || num > 14) {
            message(c, QslText(k == QData ? "?Data1～?Data14が指定可能" : "?nData1～?nData14が指定可能"), c.raw, 0x10);
            c.error = true;
            return false;
        }
        const std::string item = ItemText(q, int(num));
        const std::string words = expand(c, quoted());
        // ?Data searches for the quoted text as a whole; ?nData splits it at commas and is true
        // when one of the parts is found.
        if (k == QData) {
            result = ContainsText(item, words, true);
        } else {
            // Empty words would match every QSO; they are left out.
            for (const std::string& w : SplitDefFields(words))
                if (!w.empty() && ContainsText(item, w, true)) {
                    result = true;
                    break;
                }
        }
        break;
    }
    case QEnd: ++c.line; return true;
    }
    if (negate)
        result = !result;
    // The line moves here for both outcomes, and this is why runLines does not advance it.
    c.line = result ? c.line + 1 : FindConditionEnd(st_.DefLines, c.line);
    return true;
}

// A case that ends with break goes on to the next line at the bottom; cases that jump, read or end
// the card set c.line or c.ended and return themselves. False means the card has failed.
bool QslInterpreter::command(Card& c, const std::string& text)
{
    std::size_t wl = 0;
    const int k = MatchDefCommand(text, &wl);
    if (k < 0)
        return unknown(c);
    // The character right after the word selects the variant: C in #PrintC, a blank in a plain
    // #Print.
    const char kind = upperAt(text, wl);
    std::vector<std::string> f = SplitDefFields(text);
    // Missing fields read as 0. A command that cannot do without a field checks need first.
    const auto num = [&](std::size_t i) { return i < f.size() ? ParseNumberParam(f[i], st_.IntVar) : 0; };
    const auto need = [&](std::size_t n) { return f.size() >= n; };
    const std::string_view after = std::string_view(text).substr(wl);
    PrintPage* t = target(c);
    QPainter* p = t ? t->Painter() : nullptr;
    bool ok = true;
    switch (k) {
    case CSubstr: {
        if (!need(4))
            return paramError(c, text);
        // The target variable is named in the first field. With the text "ABCDEF", start 2 and
        // length 3 the result is "BCD". Positions count bytes from 1; a start beyond the text
        // gives an empty string.
        const auto at = f[0].find("$$");
        const char v = at == std::string::npos ? '\0' : upperAt(f[0], at + 2);
        if (v < 'A' || v > 'T')
            return paramError(c, text);
        const std::string s = expand(c, f[3]);
        const long long start = std::max(1, num(1));
        const long long len = std::max(0, num(2));
        std::string out;
        if (start <= static_cast<long long>(s.size()))
            out = s.substr(std::size_t(start - 1), std::size_t(std::min<long long>(len, 512)));
        st_.StrVar[std::size_t(v - 'A')] = cp932::cut(out, kQslTextMax);
        break;
    }
    case CPrint: {
        // C, K, L and A carry a width, an angle or a line spacing as third field, so their text is
        // the fourth field instead of the third.
        const bool four = kind == 'C' || kind == 'K' || kind == 'L' || kind == 'A';
        if (!need(four ? 4 : 3))
            return paramError(c, text);
        const std::string s = expand(c, f[four ? 3 : 2]);
        // In ADIF mode a plain #Print becomes a line of the file; the four special forms are not
        // written to it.
        if (c.adif && (kind != 'C' && kind != 'K' && kind != 'L' && kind != 'A')) {
            if (!writeAdifLine(c, s))
                return false;
            break;
        }
        // Counted before the page is tested, so the number of drawn items does not depend on there
        // being a page.
        ++st_.DrawCount;
        if (!c.adif)
            ++st_.OutputCount;
        if (!p)
            break;
        const int xt = num(0);
        int x = devX(c, xt);
        int y = devY(c, num(1));
        if (kind == 'C' || kind == 'K') {
            // DrawTextInWidth: an empty text draws nothing.
            const std::string cut = cp932::cut(s, kQslTextMax);
            if (cut.empty())
                break;
            const int box = t->TenthMmToDevX(num(2));
            // C centres in the box: 300 units of text in a box of 500 start 100 further right.
            // Text as wide as the box or wider starts at its left edge.
            if (kind == 'C') {
                const int w = textWidth(c, cut);
                if (w < box)
                    x += (box - w) / 2;
                drawText(c, x, y, cut);
            } else {
                // K spreads the text by bytes, so a two-byte character takes two steps: a box of
                // 600 and 6 bytes give steps of 100, and a wide character fills 200.
                const int adv = box / int(cut.size());
                for (std::size_t i = 0; i < cut.size();) {
                    const std::size_t len = isLead(cut[i]) && i + 1 < cut.size() ? 2 : 1;
                    drawText(c, x + int(i) * adv, y, cut.substr(i, len));
                    i += len;
                }
            }
        } else if (kind == 'L') {
            int angle = num(2);
            if (angle < 1 || angle > 360)
                angle = 0;
            drawText(c, x, y, s, angle);
        } else if (kind == 'A') {
            const int pitch = textHeight(c) + t->TenthMmToDevY(num(2));
            st_.PreviewRight = t->OnPrinter() ? t->PageWidth() : std::max(st_.PreviewRight, t->TenthMmToDevX(1000));
            const int avail = st_.PreviewRight - x;
            std::string rest = s;
            const std::string br = "<BR>";
            // Text in front of a BR mark is drawn on one line without wrapping; only what follows
            // the last mark goes through the wrapping below.
            for (auto at = rest.find(br); at != std::string::npos; at = rest.find(br)) {
                drawText(c, x, y, rest.substr(0, at));
                y += pitch;
                rest = rest.substr(at + br.size());
            }
            while (!rest.empty()) {
                std::string part = rest;
                // At least one character a line, or the wrap never ends.
                while (textWidth(c, part) >= avail) {
                    // Finds where the last character starts by walking from the front, since a
                    // byte alone does not tell whether it is the second half of a wide one.
                    std::size_t last = 0;
                    for (std::size_t i = 0; i < part.size(); i += isLead(part[i]) && i + 1 < part.size() ? 2 : 1)
                        last = i;
                    if (last == 0)
                        break;
                    part.resize(last);
                }
                drawText(c, x, y, part);
                if (part.size() == rest.size())
                    break;
                rest = cp932::cut(rest.substr(part.size()), 500);
                y += pitch;
            }
        } else {
            // An x below -9999 continues the line: the text starts where the last #Print of this
            // kind ended. With R, x is the right edge.
            if (xt < -9999)
                x = c.prevEnd;
            const int w = textWidth(c, s);
            if (kind == 'R')
                x -= w;
            drawText(c, x, y, s);
            c.prevEnd = x + w;
        }
        break;
    }
    // This and the next command change the record held by the log itself, so later lines of the
    // card see the converted time.
    case CJst2Utc:
        if (st_.Log)
            ConvertQsoTimeZone(st_.Log->Qso, 0);
        break;
    case CUtc2Jst:
        if (st_.Log)
            ConvertQsoTimeZone(st_.Log->Qso, 2);
        break;
    case CAdif:
        if (!c.adif)
            break;
        if (!openAdif(c, text))
            return false;
        break;
    case CFontStyle:
    case CFontSize: {
        long long v = 0;
        firstInt(after, v);
        (k == CFontStyle ? st_.Draw.FontStyle : st_.Draw.FontSize) = int(v);
        break;
    }
    case CFontColor: {
        const long long v = ParseIntOrHex(after);
        // Decimal and hexadecimal are both read; kNoNumber is the value that says there was
        // neither.
        if (v == kNoNumber)
            return paramError(c, text);
        st_.Draw.FontColor = std::uint32_t(v);
        break;
    }
    case CFontName: {
        const auto name = QuotedPartText(after);
        if (!name)
            return paramError(c, text);
        st_.Draw.FontName = *name;
        break;
    }
    case CMark: {
        const auto m = QuotedPartText(after);
        // An empty or missing text switches marking off in the state, while the record is still
        // passed to mark.
        st_.MarkText = m ? *m : std::string();
        st_.MarkEnabled = !st_.MarkText.empty();
        // The preview never marks; a single card's mark waits for its document.
        if (st_.Log)
            mark(c, st_.Log->CurRecNo());
        break;
    }
    case CLine: {
        // #LineS draws nothing; it sets width, style and colour for the lines, frames and ellipses
        // that follow.
        if (kind == 'S') {
            if (!need(3))
                return paramError(c, text);
            const long long col = ParseIntOrHex(f[2]);
            if (col == kNoNumber)
                return paramError(c, text);
            st_.Draw.PenWidth = num(0);
            st_.Draw.PenStyle = num(1);
            st_.Draw.PenColor = std::uint32_t(col);
            break;
        }
        const bool three = kind == 'X' || kind == 'Y';
        if (!need(three ? 3 : 4))
            return paramError(c, text);
        ++st_.DrawCount;
        if (!p)
            break;
        applyPen(c, *p);
        const int x1 = std::max(1, devX(c, num(0))), y1 = devY(c, num(1));
        if (kind == 'X') {
            // The third field is a length for X and Y, and the end is converted from the sum. In
            // the other forms fields 3 and 4 are the opposite corner.
            p->drawLine(x1, y1, devX(c, num(0) + num(2)), y1);
        } else if (kind == 'Y') {
            p->drawLine(x1, y1, x1, devY(c, num(1) + num(2)));
        } else {
            const int x2 = devX(c, num(2)), y2 = devY(c, num(3));
            if (kind == 'R') {
                p->drawRect(QRect(QPoint(x1, y1), QPoint(x2 - 1, y2 - 1)));
            } else if (kind == 'C') {
                // Fields 5 and 6 are the full width and height of the corner curve, hence the
                // halves; left out, they are 0 and the corners are square.
                const double rx = t->TenthMmToDevX(num(4)) / 2.0, ry = t->TenthMmToDevY(num(5)) / 2.0;
                p->drawRoundedRect(QRectF(QPointF(x1, y1), QPointF(x2 - 1, y2 - 1)), rx, ry, Qt::AbsoluteSize);
            } else {
                p->drawLine(x1, y1, x2, y2);
            }
        }
        break;
    }
    case CFillBox: {
        if (!need(5))
            return paramError(c, text);
        const long long col = ParseIntOrHex(f[4]);
        if (col == kNoNumber)
            return paramError(c, text);
        ++st_.DrawCount;
        if (!p)
            break;
        const int x1 = devX(c, num(0)), y1 = devY(c, num(1));
        const int x2 = devX(c, num(0) + num(2)), y2 = devY(c, num(1) + num(3));
        p->fillRect(QRect(QPoint(x1, y1), QPoint(x2 - 1, y2 - 1)), colorOf(std::uint32_t(col)));
        break;
    }
    case CEllips: {
        const bool filled = kind == 'F';
        if (!need(filled ? 5 : 3))
            return paramError(c, text);
        long long col = 0;
        if (filled && (col = ParseIntOrHex(f[4])) == kNoNumber)
            return paramError(c, text);
        ++st_.DrawCount;
        if (!p)
            break;
        // A height of 0 or none takes the width, which gives a circle in the card's measures.
        int h = num(3);
        if (h == 0)
            h = num(2);
        const int x1 = devX(c, num(0)), y1 = devY(c, num(1));
        const int x2 = devX(c, num(0) + num(2)), y2 = devY(c, num(1) + h);
        applyPen(c, *p);
        if (filled)
            p->setBrush(colorOf(std::uint32_t(col)));
        p->drawEllipse(QRect(QPoint(x1, y1), QPoint(x2 - 1, y2 - 1)));
        // The brush belongs to the shared painter; reset, it does not fill outlines drawn later.
        p->setBrush(Qt::NoBrush);
        break;
    }
    case CBmp:
    case CJpg:
        if (!need(5))
            return paramError(c, text);
        if (!picture(c, f, k == CJpg))
            return false;
        break;
    case CSetXY:
        if (!need(2))
            return paramError(c, text);
        // Adds to the offset, so several #SetXY sum up: 50 and then -20 leave 30. The preview
        // keeps its position.
        if (c.print) {
            c.offX += num(0);
            c.offY += num(1);
        }
        break;
    case CSize:
        if (!need(2))
            return paramError(c, text);
        if (!c.print)
            PreparePreviewImage(num(0), num(1));
        break;
    case CRead:
        if (c.quick)
            return unknown(c);
        return readNext(c, kind, text);
    case CLoad: {
        // One level only: inside a loaded definition #Load is skipped, because there is a single
        // place to keep the caller's lines.
        if (c.loadLine >= 0)
            break;
        const auto name = QuotedPartText(after);
        if (!name)
            return paramError(c, text);
        const QString path = DefinitionRelativePath(expand(c, *name), st_.ProgramDir);
        std::vector<std::string> lines;
        // A definition is a small regular file: no device, FIFO or huge file.
        const QFileInfo info(path);
        if (!info.isFile() || info.size() > kDefinitionMaxBytes || !LoadDefinitionLines(path, lines)) {
            message(c, toCp932(path), text, 0x10);
            c.error = true;
            return false;
        }
        // The caller's lines are saved and the run starts at the top of the new ones, so this
        // returns without advancing. loopStart is set to none, since the old index means nothing
        // in the new lines.
        st_.SavedDefLines = st_.DefLines;
        st_.DefLines = std::move(lines);
        c.loadLine = c.line;
        c.loopStart = int(st_.DefLines.size());
        c.line = 0;
        return true;
    }
    case CText: {
        if (!need(2))
            return paramError(c, text);
        // The block ends at End, with or without # and blanks in front. The line counter then
        // moves on by one as usual: runLines passes over the text lines, and #End itself does
        // nothing.
        int end = -1;
        for (int i = c.line + 1; i < int(st_.DefLines.size()); ++i) {
            std::string_view l = st_.DefLines[std::size_t(i)];
            if (!l.empty() && l[0] == '#')
                l.remove_prefix(1);
            while (!l.empty() && (l[0] == ' ' || l[0] == '\t'))
                l.remove_prefix(1);
            if (startsWithNoCase(l, "End")) {
                end = i;
                break;
            }
        }
        if (end < 0)
            return paramError(c, "End");
        ++st_.DrawCount;
        if (!p)
            break;
        const int x = devX(c, num(0));
        int y = devY(c, num(1));
        int pitch = f.size() >= 3 ? t->TenthMmToDevY(num(2)) : 0;
        // A pitch below 5 device units, also when left out, is replaced by the height of a sample
        // word in the current font.
        if (pitch < 5) {
            applyFont(c, *p);
            pitch = p->fontMetrics().boundingRect(QStringLiteral("Text")).height();
        }
        for (int i = c.line + 1; i < end; ++i) {
            drawText(c, x, y, expand(c, st_.DefLines[std::size_t(i)]));
            y += pitch;
        }
        break;
    }
    case CGoto: return jumpTo(c, std::string(after));
    case CMov: {
        const auto eq = text.find('=');
        const auto at = text.find("$$");
        // An assignment without a variable in front of the equals sign is skipped without an
        // error.
        if (eq == std::string::npos || at == std::string::npos || at > eq)
            break;
        const char v = upperAt(text, at + 2);
        const std::string rhs = text.substr(eq + 1);
        int var = -1;
        int sign = 1;
        if (const auto r = rhs.find("$$"); r != std::string::npos) {
            const char rv = upperAt(rhs, r + 2);
            if (rv >= 'U' && rv <= 'Z')
                var = rv - 'U';
            if (r > 0 && rhs[r - 1] == '-')
                sign = -1;
        }
        // $$A to $$T take a quoted text, or the digits of an integer variable. $$U to $$Z take a
        // number plus one variable: with U = 3, the line #Mov $$U=$$U-1 reads -1 and 3 and stores
        // 2.
        if (v >= 'A' && v <= 'T') {
            if (var >= 0) {
                st_.StrVar[std::size_t(v - 'A')] = std::to_string(st_.IntVar[std::size_t(var)]);
            } else {
                const auto q = QuotedPartText(rhs);
                if (!q)
                    return paramError(c, text);
                st_.StrVar[std::size_t(v - 'A')] = expand(c, *q);
            }
        } else if (v >= 'U' && v <= 'Z') {
            std::string plain = rhs;
            if (var >= 0)
                plain.replace(rhs.find("$$"), 3, "   ");
            long long n = 0;
            firstInt(plain, n);
            const long long sum = n + (var >= 0 ? sign * st_.IntVar[std::size_t(var)] : 0);
            st_.IntVar[std::size_t(v - 'U')] = int(std::clamp<long long>(sum, -1000000000LL, 1000000000LL));
        }
        break;
    }
    case CEndLoop: {
        const auto at = text.find("$$");
        const char v = at == std::string::npos ? '\0' : upperAt(text, at + 2);
        // The loop repeats while the variable is at least 1, and nothing is counted down here: the
        // definition has to lower it. Starting from 3 and lowered by 1 before #EndLoop, the body
        // runs three times.
        if (v < 'U' || v > 'Z' || st_.IntVar[std::size_t(v - 'U')] < 1)
            break;
        if (c.loopCount >= 1000) {
            message(c, QslText(kLoop), c.raw, 0x10);
            c.error = true;
            return false;
        }
        ++c.loopCount;
        c.line = c.loopStart + 1;
        return true;
    }
    case CDoLoop: c.loopStart = c.line; break;
    case CExit:
        // #ExitX does not end the card: paper gets a new page, and the preview goes on in its
        // right half. The other forms end the card, and Z also sets NoPageBreak.
        if (kind == 'X') {
            if (c.print) {
                if (t)
                    t->NewPage();
            } else {
                c.previewOffX = 1000;
            }
            break;
        }
        if (kind == 'Z')
            st_.NoPageBreak = true;
        c.ended = true;
        return true;
    case CRigNo: {
        long long n = 0;
        firstInt(after, n);
        st_.ForcedRigRow = int(n);
        break;
    }
    case CRigName: st_.ForcedRigRow = st_.Rig ? st_.Rig->FindRigRowByName(after) : 0; break;
    // No effect when reached in sequence. Run looks for #Yoko in advance, and End serves as the
    // closing line of #Text.
    case CPrnLoad:
    case CYoko:
    case CMaxCall:
    case CEnd: break;
    case CQRCode:
        if (!st_.QrFunc)
            return unknown(c);
        if (!need(4))
            return paramError(c, text);
        return qrCode(c, f, kind != 'S', kind) ? (++c.line, true) : false;
    }
    (void)ok;
    ++c.line;
    return true;
}

// Runs until a handler sets ended or error, or until the lines run out. The line counter is moved
// by the handlers; here it advances just for lines that are neither command nor condition, such as
// labels and the body of #Text.
bool QslInterpreter::runLines(Card& c)
{
    while (!c.ended && !c.error) {
        if (c.line >= int(st_.DefLines.size())) {
            // The end of a loaded definition returns to the caller.
            if (c.loadLine >= 0 && st_.SavedDefLines.size() >= 2) {
                st_.DefLines = std::move(st_.SavedDefLines);
                st_.SavedDefLines.clear();
                c.line = c.loadLine + 1;
                c.loadLine = -1;
                // The loop start may still point into the loaded definition, so it is set back to
                // none for the caller's lines.
                c.loopStart = int(st_.DefLines.size());
                continue;
            }
            break;
        }
        c.raw = st_.DefLines[std::size_t(c.line)];
        const std::string prepared = PrepareDefLine(c.raw);
        if (prepared.empty() || (prepared[0] != '#' && prepared[0] != '?')) {
            ++c.line;
            continue;
        }
        const std::string text = prepared.substr(1);
        const bool ok = prepared[0] == '#' ? command(c, text) : condition(c, text);
        if (!ok)
            c.error = true;
        // An #Exit inside a loaded definition ends that definition alone: the counter goes past
        // its end, and the next pass returns to the caller. When #Read has met the end of the
        // table, the whole card ends.
        if (c.ended && c.loadLine >= 0 && !c.lastCard && st_.SavedDefLines.size() >= 2) {
            c.ended = false;
            c.line = int(st_.DefLines.size());
        }
    }
    return !c.error;
}

// Variables, forced rig row and marks start afresh, while the drawing settings in the state are
// not reset here. The result is false when the document cannot be opened or closed, or when a line
// fails.
bool QslInterpreter::Run(bool print, bool quick)
{
    Card c;
    c.adif = st_.AdifMode > 0;
    c.print = print && !c.adif;
    c.quick = quick;
    st_.StrVar = {};
    st_.IntVar = {};
    st_.ForcedRigRow = 0;
    st_.MarkText.clear();
    st_.MarkEnabled = true;
    st_.NoPageBreak = false;
    st_.PendingMarks.clear();
    c.offX = st_.SpinX;
    c.offY = st_.SpinY;
    c.loopStart = int(st_.DefLines.size());
    host_.SetBusy(true);
    // Kept as a copy, because #Load exchanges the lines in the shared state and a card can stop in
    // the middle of the loaded ones; they are put back below.
    const std::vector<std::string> ownLines = st_.DefLines;
    // With QslC2 the document is neither opened nor closed here, so a card adds to one handled
    // elsewhere.
    const bool single = c.print && !st_.QslC2;
    if (single) {
        // Paper orientation is passed on before BeginDoc, so it is known when the document is
        // opened.
        host_.SetLandscape(FindDefCommand(st_.DefLines, "Yoko") != kNoDefCommand);
        if (!printer_ || !printer_->BeginDoc()) {
            host_.SetBusy(false);
            return false;
        }
    }
    // A definition with #ExitX gets the double preview; otherwise the frame is 100 by 148 mm until
    // a #Size changes it.
    if (!c.print)
        PreparePreviewImage(FindDefCommand(st_.DefLines, "ExitX") != kNoDefCommand ? -1 : 1000, 1480);
    bool ok = false;
    try {
        ok = runLines(c);
    } catch (const ImageError& e) {
        // A picture that cannot be read ends the card, naming the file.
        message(c, toCp932(QString::fromUtf8(e.what())), c.raw, 0x10);
        ok = false;
    }
    if (!st_.SavedDefLines.empty() || c.loadLine >= 0) {
        st_.DefLines = ownLines;
        st_.SavedDefLines.clear();
    }
    if (single) {
        // #ExitZ leaves no open document behind a single card.
        if (ok)
            ok = printer_->EndDoc();
        else
            printer_->AbortDoc();
        // Cards count as sent only after the document was closed without error. The index is -1
        // because these marks come from no table position.
        if (ok)
            for (const int r : st_.PendingMarks)
                host_.RecordSentMark(r, -1);
        st_.PendingMarks.clear();
    } else if (!ok && c.print && printer_ && !st_.QslC2) {
        printer_->AbortDoc();
    }
    host_.SetBusy(false);
    return ok;
}

// ---------------------------------------------------------------- QR library

QrBinding BindQrLibrary(const QStringList& dirs)
{
    QrBinding b;
    // The given folders are tried in order, and the first library that loads is used; the system's
    // own search path comes after them.
    for (const QString& d : dirs) {
        const QByteArray path = QFile::encodeName(QDir(d).filePath(QStringLiteral("libZvkQRCode.so")));
        if ((b.Library = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL)))
            break;
    }
    if (!b.Library)
        b.Library = dlopen("libZvkQRCode.so", RTLD_NOW | RTLD_LOCAL);
    if (!b.Library) {
        b.Error = QslText("ZvkQRCode.dll が見つかりません！");
        return b;
    }
    auto func = reinterpret_cast<MkZvkQRCodeProc>(dlsym(b.Library, "MkZvkQRCode"));
    // Called with null arguments and 0 the function returns its version: 103 is refused, 104
    // accepted. A missing symbol counts as version 0. After a refusal Func stays unset, but
    // Library is kept so that ReleaseQrLibrary can close it.
    b.Version = func ? func(nullptr, nullptr, 0) : 0;
    if (b.Version < 104) {
        b.Error = QslText("ZvkQRCode.dll が古いです！");
        return b;
    }
    b.Func = func;
    return b;
}

void ReleaseQrLibrary(QrBinding& binding)
{
    if (binding.Library)
        dlclose(binding.Library);
    // Emptied after closing, so a second call finds no handle and cannot close it twice; Func must
    // not be called from here on.
    binding = QrBinding{};
}

QString QrBitmapPath()
{
    // One folder per process: two copies never share a QR picture.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    // Process 1234 gets the folder nubrix-qr-1234. Just the path is formed here; qrCode creates
    // the folder when it first needs it.
    return QDir(base).filePath(QStringLiteral("nubrix-qr-%1/QR$Code.bmp").arg(::getpid()));
}

} // namespace nubrix
