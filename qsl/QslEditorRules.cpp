// Definition files and the editor's insert menus.
#include "qsl/QslEditorRules.h"

#include "platform/AtomicFile.h"
#include "platform/TextCodec.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace nubrix {

// error and crlf may be null, text may not. Each failure returns before crlf or text is written,
// so a caller keeps its old values when the load is refused.
bool LoadDefinitionFile(const QString& path, QString* text, QString* error, bool* crlf)
{
    const QFileInfo info(path);
    auto fail = [&](const QString& why) {
        if (error)
            *error = path + QStringLiteral("\n") + why;
        return false;
    };
    if (!info.exists())
        return fail(QStringLiteral("ファイルが見つかりません"));
    // A pipe or device would block or never end.
    if (!info.isFile())
        return fail(QStringLiteral("通常のファイルではありません"));
    // Refuses a large file before it is opened. A file of exactly 1048576 bytes passes.
    if (info.size() > kMaxDefinitionBytes)
        return fail(QStringLiteral("ファイルが大きすぎます"));
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return fail(f.errorString());
    // Reads one byte more than allowed, so a file that grew after the size check shows up as
    // 1048577 bytes and is refused instead of being cut short unnoticed.
    const QByteArray bytes = f.read(kMaxDefinitionBytes + 1);
    if (bytes.size() > kMaxDefinitionBytes)
        return fail(QStringLiteral("ファイルが大きすぎます"));
    // One "\r\n" is enough to count as CRLF. A file without any "\n", including an empty one,
    // counts as CRLF too, which matches the default of SaveDefinitionFile.
    if (crlf)
        *crlf = bytes.contains("\r\n") || !bytes.contains('\n');
    *text = fromCp932(bytes);
    // Only pairs are replaced, so a lone "\r" stays in the text.
    text->replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return true;
}

// The whole text is encoded in memory before the file is touched, so a character that cannot be
// saved leaves the file on disk as it was.
bool SaveDefinitionFile(const QString& path, const QString& text, QString* error, bool crlf)
{
    // The split keeps empty parts. "a\n" gives "a" and "", and joining them again below restores
    // the final line end.
    const QStringList lines = text.split(QLatin1Char('\n'));
    std::string bytes;
    for (int i = 0; i < lines.size(); ++i) {
        const std::string line = toCp932(lines[i]);
        // Converting back and comparing finds any loss, whatever toCp932 puts in place of a
        // character it cannot hold. Going line by line gives the number for the message, counted
        // from 1.
        if (fromCp932(line) != lines[i]) {
            if (error)
                *error = QStringLiteral("%1行目にShift-JISで保存できない文字があります").arg(i + 1);
            return false;
        }
        bytes += line;
        // Line ends go between lines, not after the last, so no extra line appears with each save.
        if (i + 1 < lines.size())
            bytes += crlf ? "\r\n" : "\n";
    }
    QString why;
    if (!writeFileAtomic(path, bytes, &why)) {
        if (error)
            *error = path + QStringLiteral("\n") + why;
        return false;
    }
    return true;
}

// The list is built on the first call and lives until the program ends, so the reference stays
// valid. QslInsertLines takes the item from the brackets of the caption, so changing that part
// changes what is inserted.
const std::vector<QslMenuEntry>& QslItemMenu()
{
    static const std::vector<QslMenuEntry> items = {
        {"[!cp] 半角ｺｰﾙｻｲﾝ/移動地", 1}, {"[!CP] 全角ｺｰﾙｻｲﾝ/移動地", 2}, {"[!PT] 移動地", 3},
        {"[!C1] JARL転送枠１文字目", 4}, {"[!C2] JARL転送枠２文字目", 5}, {"[!C3] JARL転送枠３文字目", 6},
        {"[!C4] JARL転送枠４文字目", 7}, {"[!C5] JARL転送枠５文字目", 8}, {"[!C6] JARL転送枠６文字目", 9},
        {"[!C7] JARL転送枠７文字目", 10}, {"[!DY] 年(4桁)", 11}, {"[!Dy] 年(2桁)", 12}, {"[!DM] 月(01-12)", 13},
        {"[!Dm] 月(1-12)", 14}, {"[!DJ] 月(Jan-Dec)", 15}, {"[!DD] 日(01-31)", 16}, {"[!Dd] 日(1-31)", 17},
        {"[!DT] 日付 yy/mm/dd", 18}, {"[!TH] 時(00-23)", 19}, {"[!Th] 時(0-23)", 20}, {"[!TM] 分(00-59)", 21},
        {"[!Tm] 分(0-59)", 22}, {"[!HR] His RST", 23}, {"[!hR] RSTのR", 24}, {"[!hS] RSTのS", 25},
        {"[!hT] RSTのT", 26}, {"[!FR] 周波数", 27}, {"[!F3] 周波数(!F3～!F7)", 28}, {"[!MD] モード", 29},
        {"[!JC] JCC/JCG", 30}, {"[!Jc] JCC/JCG(第2形式)", 31}, {"[!QT] QTH", 32}, {"[!NA] 名前", 33},
        {"[!GL] グリッドロケーター", 34}, {"[!NO] レコード番号", 35}, {"[!R1] Remarks1", 36}, {"[!R2] Remarks2", 37},
        {"[!Nw] 印刷日", 38}, {"[!RG] Rig", 39}, {"[!Pw] Power", 40}, {"[!AN] Ant", 41}, {"[!Hi] High", 42},
        {"[!Rm] Rmks", 43}, {"[!Lc] Location", 44}, {"[!Et] Etc", 45}, {"[!Co] コメント", 46},
        {"[!Vr] バージョン", 47}, {"[!Ca] 自局コールサイン", 48}, {"[!Bt] ADIFバンド名", 49},
        {"[!Br] 受信バンド名", 50}, {"任意の文字列", 60},
    };
    return items;
}

// The text in brackets, with its "?" and blank, is the line inserted. A caption here therefore
// needs both brackets.
const std::vector<QslMenuEntry>& QslConditionMenu()
{
    static const std::vector<QslMenuEntry> items = {
        {"[? DXST] DX局", 100}, {"[? UTC] UTC表記", 101}, {"[? Rcv] QSL受領済み", 102},
        {"[? Potbl] 移動局", 103}, {"[? Name] 名前あり", 104}, {"[? QslM] QSL経由M", 105},
        {"[? Qsl1] QSL1文字目", 106}, {"[? RmStr] Remarksに文字列", 107}, {"[? Space] 空白", 108},
        {"[? Club] クラブ局", 109}, {"[? User] ユーザーリスト", 110}, {"[? CQde] CQ", 111},
        {"[? Check1] チェック1", 112}, {"[? Freq n] バンド", 113}, {"[? Kanji] 漢字", 114}, {"[? End] 終了", 115},
    };
    return items;
}

// These captions are for display only: QslInsertLines picks the line by tag. A new entry needs a
// case in its switch, or it inserts nothing.
const std::vector<QslMenuEntry>& QslCommandMenu()
{
    static const std::vector<QslMenuEntry> items = {
        {"四角形を描く(&R)", 80}, {"角の丸い四角(&C)", 81}, {"縦罫線(&Y)", 82}, {"横罫線(&X)", 83},
        {"斜め罫線(&L)", 84}, {"次のデータを読む(&N)", 85}, {"印刷の縦横変換(&T)", 86}, {"指定行へジャンプ(&P)", 87},
        {"QSL発送済みマーク(&M)", 88}, {"ビットマップを印刷(&B)...", 90}, {"用紙サイズの指定(&W)", 91},
        {"挿入文書の設定(&I)", 92}, {"印字位置補正(&H)", 93}, {"JPEGイメージの印刷(&J)...", 94},
        {"別の定義ファイルを読み込む(&F)...", 95}, {"プリンタ設定を読み込む(&D)...", 96},
    };
    return items;
}

QStringList QslInsertLines(const QString& caption, int tag, const QString& file)
{
    // Only the file name goes into the line, without its folder. With no file chosen this is a
    // pair of empty quotes.
    const QString quoted = QLatin1Char('"') + QFileInfo(file).fileName() + QLatin1Char('"');
    // "[!cp] ..." has its "]" at index 4, so three characters from index 1 give "!cp" and the line
    // reads #Print x, y, "!cp". A caption without a leading "[", as for tag 60, is inserted whole.
    if (tag < 70) {
        QString item = caption;
        if (caption.startsWith(QLatin1Char('[')))
            item = caption.mid(1, caption.indexOf(QLatin1Char(']')) - 1);
        return {QStringLiteral("#Print x, y, \"") + item + QLatin1Char('"')};
    }
    // Tag 106 also needs an argument, so its line becomes ? Qsl1 "n", with n left for the user to
    // replace.
    if (tag >= 100 && tag <= 115) {
        const QString cond = caption.mid(1, caption.indexOf(QLatin1Char(']')) - 1);
        return {tag == 106 ? cond + QStringLiteral(" \"n\"") : cond};
    }
    switch (tag) {
    case 80: return {QStringLiteral("#LineR x1, y1, x2, y2")};
    case 81: return {QStringLiteral("#LineC x1, y1, x2, y2, x3, y3")};
    case 82: return {QStringLiteral("#LineY x1, y1, Len")};
    case 83: return {QStringLiteral("#LineX x1, y1, Len")};
    case 84: return {QStringLiteral("#Line x1, y1, x2, y2")};
    case 85: return {QStringLiteral("#Read")};
    case 86: return {QStringLiteral("#Yoko")};
    case 87: return {QStringLiteral("#Goto *nn")};
    case 88: return {QStringLiteral("#Mark = \"*\"")};
    case 90: return {QStringLiteral("#Bmp x1,y1,Width,Height,") + quoted};
    case 91: return {QStringLiteral("#Size Width, Height")};
    // The one command that inserts several lines: the text block needs its closing #End, with a
    // sample line between.
    case 92: return {QStringLiteral("#Text x, y"), QStringLiteral("複数行の文字列"), QStringLiteral("#End")};
    case 93: return {QStringLiteral("#SetXY x, y")};
    case 94: return {QStringLiteral("#Jpg x1,y1,Width,Height,") + quoted};
    case 95: return {QStringLiteral("#Load ") + quoted};
    case 96: return {QStringLiteral("#PrnLoad ") + quoted};
    default: return {};
    }
}

QString QslPenLine(int width, int style, unsigned colour)
{
    return QString::asprintf("#LineS %d, %d, %d", style == 0 ? width : 0, style, int(colour));
}

QStringList QslFontLines(const QString& face, int points, unsigned colour, int styleBits)
{
    return {QStringLiteral("#FontName=\"") + face + QLatin1Char('"'), QStringLiteral("#FontSize=%1").arg(points),
            QslFontColorLine(colour), QStringLiteral("#FontStyle=%1").arg(styleBits)};
}

// Eight hex digits with leading zeros: 0xFF becomes 0x000000FF.
QString QslFontColorLine(unsigned colour) { return QString::asprintf("#FontColor=0x%.8X", colour); }

bool QslNumberBoxKey(QString& text, int& caret, QChar key)
{
    // The caret is brought into the text first, since it is used as an index below.
    caret = std::clamp(caret, 0, int(text.size()));
    if (key == QLatin1Char('\b')) {
        if (caret == 0)
            return false;
        text.remove(--caret, 1);
        return true;
    }
    if (key < QLatin1Char('0') || key > QLatin1Char('9'))
        return false;
    // With "123" and the caret at 1, typing 9 gives "193" and moves the caret to 2.
    if (caret < text.size())
        text[caret] = key;
    else
        text.append(key);
    ++caret;
    return true;
}

int QslRecordNumberOf(const QString& text, int count)
{
    // An empty log still gives the range 1..1, which keeps the bounds of the clamp in order.
    const int last = std::max(1, count);
    QString digits = text.trimmed();
    // Leading zeros go so that the length test below counts only digits that matter. One digit is
    // kept: "000" becomes "0", which the clamp raises to 1.
    while (digits.size() > 1 && digits.front() == QLatin1Char('0'))
        digits.remove(0, 1);
    bool ok = false;
    // Any 18-digit number fits, so a failure with more digits, all of them numeric, means overflow
    // and gives the last record. Empty or other text gives 1.
    const qlonglong n = digits.toLongLong(&ok);
    // Beyond what a number holds is above the count all the same.
    if (!ok)
        return digits.size() > 18 && std::all_of(digits.begin(), digits.end(), [](QChar c) { return c.isDigit(); })
            ? last
            : 1;
    return int(std::clamp<qlonglong>(n, 1, last));
}

QString InsertDefinitionLines(const QString& text, int line, const QStringList& lines)
{
    QStringList all = text.split(QLatin1Char('\n'));
    // This applies only when "#Yoko" is the sole line; a longer list that contains it keeps the
    // given position.
    if (lines == QStringList{QStringLiteral("#Yoko")})
        line = 0;
    // A line number past the end appends. Empty text counts as one empty line, so "#Read" inserted
    // at 0 gives "#Read\n".
    line = std::clamp(line, 0, int(all.size()));
    for (int i = 0; i < lines.size(); ++i)
        all.insert(line + i, lines[i]);
    return all.join(QLatin1Char('\n'));
}

} // namespace nubrix
