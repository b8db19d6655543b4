/*
 * Joins rules that work on plain text and log records to the widgets, clipboard and dialogs around
 * them. The grid wheel and the number edits hang on event filters owned by their widget: the
 * filter sees the event, a free function decides, and the filter's result tells Qt whether the
 * event is used up. CursorOverGrid is one flag shared by the wired grids. The tally and the
 * spreadsheet export pump events inside long loops, the tally without user input and the export
 * with it, because Esc must get through.
 */
#include "core/HelpersUi.h"

#include "core/Helpers.h"
#include "engine/LogRecords.h"
#include "platform/MessageBox.h"
#include "platform/Spreadsheet.h"
#include "platform/TextCodec.h"
#include "platform/text/Cp932.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFont>
#include <QFontInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProgressBar>
#include <QTemporaryFile>
#include <QWheelEvent>

#include <algorithm>

namespace nubrix {

int CopyDataSuspendCount = 0;
bool CursorOverGrid = false;

// An empty pair of quotes gives 0, so only -1 means failure, and out then keeps its old value.
int QuotedPart(std::string_view text, std::string& out)
{
    const auto part = QuotedPartText(text);
    if (!part) {
        hhMessageBox(QStringLiteral(" \" がありません"), QString(), MB_ICONERROR);
        return -1;
    }
    out = *part;
    return static_cast<int>(out.size());
}

bool OpenLinkInText(std::string_view text)
{
    const std::string link = FindLinkInText(text);
    if (link.empty())
        return false;
    ShellOpen(fromCp932(link));
    return true;
}

namespace {

// Degrees, minutes and seconds with the sign on the first non-zero part.
void signedParts(const Dms& d, int out[3])
{
    out[0] = d.degrees;
    out[1] = d.minutes;
    out[2] = d.seconds;
    // Minus 0 degrees 30 minutes 15 seconds becomes 0, -30, 15, since a zero cannot carry the
    // sign. An angle of three zeros gets none.
    if (d.negative)
        for (int i = 0; i < 3; ++i)
            if (out[i] != 0) {
                out[i] = -out[i];
                break;
            }
}

QString degreesText(const Dms& d)
{
    // The sign is added as text because the number 0 would lose it: minus 0 degrees 30 minutes
    // shows -0, padded to three characters.
    return QStringLiteral("%1").arg(
        (d.negative && (d.degrees || d.minutes || d.seconds) ? QStringLiteral("-") : QString()) +
            QString::number(d.degrees),
        3);
}

} // namespace

bool GridLocatorFromClipboard(std::string* sixNumbers)
{
    const QString clip = QGuiApplication::clipboard()->text();
    const auto pos = ParseMapPosition(clip.toStdString());
    if (!pos) {
        hhMessageBox(QStringLiteral("Google マップから緯度経度をコピーしてください。"), QString(), MB_ICONWARNING);
        return false;
    }
    const QString text = QStringLiteral("Google マップから\r緯度：%1度 %2分 %3秒\r経度：%4度 %5分 %6秒\rGL:%7")
                             .arg(degreesText(pos->lat))
                             .arg(pos->lat.minutes)
                             .arg(pos->lat.seconds)
                             .arg(degreesText(pos->lon))
                             .arg(pos->lon.minutes)
                             .arg(pos->lon.seconds)
                             .arg(QString::fromLatin1(pos->locator.c_str()));
    const int answer = hhMessageBox(text, QStringLiteral("グリッド・ロケーター"), sixNumbers ? MB_OKCANCEL : MB_OK);
    // Without sixNumbers the box only informs, so the button pressed does not matter.
    if (!sixNumbers)
        return true;
    if (answer != IDOK)
        return false;
    int lat[3], lon[3];
    signedParts(pos->lat, lat);
    signedParts(pos->lon, lon);
    *sixNumbers = std::to_string(lat[0]) + "," + std::to_string(lat[1]) + "," + std::to_string(lat[2]) + "," +
        std::to_string(lon[0]) + "," + std::to_string(lon[1]) + "," + std::to_string(lon[2]);
    return true;
}

bool BrowseForFolder(const QString& title, QString& folder)
{
    // Counted rather than set, so that overlapping raises each end on their own.
    ++CopyDataSuspendCount;
    QFileDialog dialog(QApplication::activeWindow(), title, folder);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setWindowModality(Qt::ApplicationModal);
    if (!folder.isEmpty())
        dialog.selectFile(folder);
    const bool ok = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    --CopyDataSuspendCount;
    // After Cancel the caller's folder is unchanged.
    if (ok)
        folder = dialog.selectedFiles().constFirst();
    return ok;
}

bool GridWheelScroll(QAbstractItemView* grid, int delta, int firstRow)
{
    if (!CursorOverGrid || !grid || !grid->model())
        return false;
    const int rows = grid->model()->rowCount(grid->rootIndex());
    // There is no row the wheel may reach, so false leaves the event to the grid.
    if (rows <= firstRow)
        return false;
    const QModelIndex cur = grid->currentIndex();
    const int row = cur.isValid() ? cur.row() : firstRow;
    // The row stops at both ends: with 10 rows and firstRow 1, row 9 stays 9 going down and row 1
    // stays 1 going up. The result is true there as well, so the wheel is still used up.
    const int next = delta <= 0 ? std::min(row + 1, rows - 1) : std::max(row - 1, firstRow);
    grid->setCurrentIndex(grid->model()->index(next, cur.isValid() ? cur.column() : 0, grid->rootIndex()));
    return true;
}

namespace {

class GridWheelFilter : public QObject {
public:
    // The grid is the parent and deletes the filter, which is why InstallGridWheelScroll keeps no
    // pointer to it.
    GridWheelFilter(QAbstractItemView* grid, int firstRow) : QObject(grid), grid_(grid), firstRow_(firstRow) { }

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        switch (e->type()) {
        case QEvent::Enter: CursorOverGrid = true; break;
        case QEvent::Leave: CursorOverGrid = false; break;
        // True eats the event; otherwise the view would also scroll by itself.
        case QEvent::Wheel: return GridWheelScroll(grid_, static_cast<QWheelEvent*>(e)->angleDelta().y(), firstRow_);
        default: break;
        }
        return false;
    }

private:
    QAbstractItemView* grid_;
    int firstRow_;
};

class NumericKeyFilter : public QObject {
public:
    explicit NumericKeyFilter(QLineEdit* edit) : QObject(edit), edit_(edit) { }

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() != QEvent::KeyPress)
            return false;
        auto* k = static_cast<QKeyEvent*>(e);
        const QString t = k->text();
        // Keys without a character (arrows, Delete, Enter) keep their work.
        if (t.size() != 1 || (t[0].unicode() < 0x20 && t[0] != QChar(8)))
            return false;
        QChar key = t[0];
        // The key was refused, and eating the event keeps it out of the edit.
        if (!EditKeyFilterNumeric(edit_, key))
            return true;
        // A digit or a translated key is inserted here, replacing the character
        // EditKeyFilterNumeric may have selected. A plain minus or Backspace goes on to the edit,
        // which handles it in its usual way.
        if (key.isDigit() || key != t[0]) {
            edit_->insert(QString(key));
            return true;
        }
        return false;
    }

private:
    QLineEdit* edit_;
};

bool g_numLock = true;

} // namespace

void InstallGridWheelScroll(QAbstractItemView* grid, int firstRow)
{
    // An item view gets its mouse and wheel events on the viewport, so a filter on the grid itself
    // would miss them.
    grid->viewport()->installEventFilter(new GridWheelFilter(grid, firstRow));
}

// A mode other than 1 and 2 only reads the state.
bool NumLockState(int mode)
{
    if (mode == 1)
        g_numLock = true;
    else if (mode == 2)
        g_numLock = false;
    return g_numLock;
}

QChar NormalizeCallsignKey(QChar key)
{
    const char16_t u = key.unicode();
    char c;
    // Half-width kana U+FF61 to U+FF9F lie in the same order as the CP932 bytes A1 to DF, so
    // U+FF87 becomes C7. Other characters beyond ASCII go back unchanged.
    if (u >= 0xFF61 && u <= 0xFF9F)
        c = static_cast<char>(u - 0xFF61 + 0xA1);
    else if (u < 0x80)
        c = static_cast<char>(u);
    else
        return key;
    NormalizeCallsignKey(c);
    return QChar(static_cast<char16_t>(static_cast<unsigned char>(c)));
}

bool EditKeyFilterNumeric(QLineEdit* edit, QChar& key)
{
    key = NormalizeCallsignKey(key);
    if (key >= QLatin1Char('0') && key <= QLatin1Char('9')) {
        // Selecting the next character makes the insertion replace it: 9 typed at caret 1 of 123
        // gives 193. An existing selection is left to be replaced whole, and at the end of the
        // text the digit is appended.
        if (edit && !edit->hasSelectedText() && edit->cursorPosition() < edit->text().size())
            edit->setSelection(edit->cursorPosition(), 1);
        return true;
    }
    if (key == QLatin1Char('-') || key == QChar(8))
        return true;
    key = QChar();
    return false;
}

void InstallNumericKeyFilter(QLineEdit* edit) { edit->installEventFilter(new NumericKeyFilter(edit)); }

void Beep() { QApplication::beep(); }

QFont PixelFont(const QFont& font)
{
    QFont f(font);
    // QFontInfo gives pixels for a font set in points too; setPixelSize takes only sizes above 0.
    f.setPixelSize(std::max(1, QFontInfo(font).pixelSize()));
    return f;
}

int TallyWkdCfm(QProgressBar* bar, LogBlock& block, std::string_view modeFilter, char notReceived,
                std::string_view excludedRoutes)
{
    const int from = block.QsoDbf.CurRecNo;
    if (!bar) {
        // There is no current record, so nothing is counted.
        if (from < 1)
            return 0;
        return TallyWkdCfmRecords(block, from, from, modeFilter, notReceived, excludedRoutes);
    }
    // At least 1, because a range of 0 to 0 turns the bar into a busy indicator. 1234 records give
    // 123 steps.
    bar->setMaximum(std::max(1, static_cast<int>(block.QsoDbf.RecordCount / 10)));
    bar->setValue(0);
    auto progress = [bar](int n) {
        // Capped because QProgressBar ignores a value above its maximum.
        bar->setValue(std::min(n / 10, bar->maximum()));
        // Repaint only: nothing the user does may run into the tally.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
    return TallyWkdCfmRecords(block, from, block.QsoDbf.RecordCount, modeFilter, notReceived, excludedRoutes, progress);
}

namespace {

// Notes an Esc pressed anywhere in the program while it lives.
class EscapeWatch : public QObject {
public:
    EscapeWatch() { qApp->installEventFilter(this); }
    ~EscapeWatch() override { qApp->removeEventFilter(this); }
    bool pressed = false;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
            pressed = true; // not eaten: the question box itself may need Esc
        }
        return false;
    }
};

// Tied to a scope, so that leaving the export loop early also brings the old cursor back.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

} // namespace

std::optional<QString> ExportToExcel(const std::vector<std::string>& rows, QProgressBar* bar, const QFont* font,
                                     const QString& path)
{
    if (rows.empty())
        return std::nullopt;
    SheetTable table;
    {
        WaitCursor wait;
        EscapeWatch esc;
        if (bar) {
            bar->setMaximum(std::max<int>(1, static_cast<int>(rows.size() / 10)));
            bar->setValue(0);
        }
        table.rows.reserve(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            std::vector<std::string> cells;
            for (const auto& f : SplitCommaText(rows[i]))
                cells.push_back(cp932::toUtf8(f));
            table.rows.push_back(std::move(cells));
            if (i % 10 == 9) {
                if (bar)
                    bar->setValue(static_cast<int>(i / 10));
                // Without this no key press would arrive and esc.pressed would stay false; user
                // input must therefore not be excluded as it is in TallyWkdCfm.
                QCoreApplication::processEvents();
            }
            if (esc.pressed) {
                // Cleared before asking, or a No would bring the question back at the next row.
                esc.pressed = false;
                if (hhMessageBox(QStringLiteral("処理を中断しますか？"), QString(), MB_YESNO | MB_ICONQUESTION) ==
                    IDYES)
                    return std::nullopt;
            }
        }
    }
    if (bar) {
        table.textFromColumn = 1;
        // A bar without a Tag property reads as 0 and leaves this false.
        table.centreAllRows = bar->property("Tag").toInt() == 1;
    }
    if (font) {
        table.fontName = font->family().toStdString();
        // pointSizeF is -1 for a font set in pixels; 0 is handed on instead.
        table.fontSize = font->pointSizeF() > 0 ? font->pointSizeF() : 0;
    }
    QString target = path;
    if (target.isEmpty()) {
        QTemporaryFile tmp(QDir::temp().filePath(QStringLiteral("NubrixExport_XXXXXX.xlsx")));
        // The file must outlive tmp, which only claims a unique name. Its handle closes at the end
        // of this block, before WriteSheetTable writes to the path.
        tmp.setAutoRemove(false);
        if (!tmp.open()) {
            hhMessageBox(QStringLiteral("以下のファイルが書き込めません！\r\r") + tmp.fileTemplate(), QString(),
                         MB_ICONERROR);
            return std::nullopt;
        }
        target = tmp.fileName();
    }
    if (!WriteSheetTable(QFile::encodeName(target).toStdString(), table)) {
        hhMessageBox(QStringLiteral("以下のファイルが書き込めません！\r\r") + target, QString(), MB_ICONERROR);
        return std::nullopt;
    }
    ShellOpen(target);
    return target;
}

} // namespace nubrix
