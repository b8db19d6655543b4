// The options dialog of the Wkd/Cfm area lists and its settings (section
// WkdCfmList of the main store).
#include "awards/AreaListOptions.h"
#include "awards/AreaList.h"

#include "core/EnvSettings.h"
#include "core/Helpers.h"
#include "core/InputWindowKeys.h"
#include "core/MainWindow.h"
#include "core/PrintPage.h"
#include "core/PrintProgressBox.h"
#include "core/TextHelpers.h"
#include "engine/Nubrix50.h"
#include "platform/FramePlacement.h"
#include "platform/MessageBox.h"
#include "platform/TextCodec.h"

#include <QApplication>
#include <QCheckBox>
#include <QDate>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>

namespace nubrix {

namespace {

// Collects the settings for the area lists, keeps them in the store between uses and opens the
// list window for one of three kinds. The constructor builds the widgets and places the dialog;
// the first show loads the stored values and opens the work index. Request() and Output() turn the
// widgets into plain structures, which serve both for opening a list and for saving. Closing
// writes the settings back and closes the work index. The index rebuild stands outside the class,
// because the list window calls it too when its index proves stale.
const char* const kOptionsSection = "WkdCfmList";

// "yy/mm/dd": 8 characters with the separators in their places.
QString areaDateText(QString t)
{
    // Pads or cuts to exactly 8 characters, so positions 2 and 5 exist even for empty text. The
    // separators replace what stands there: "99-12-31" becomes "99/12/31".
    t = t.leftJustified(8, QLatin1Char(' '), true);
    t[2] = QLatin1Char('/');
    t[5] = QLatin1Char('/');
    return t;
}

} // namespace

int RebuildAreaWorkIndex(LogBlock& log)
{
    IndexSlot& slot = log.Slot(WorkIdx);
    // Both paths are copied out before the slot is closed. strnlen bounds the read to the array,
    // in case the text fills it without a terminator.
    const std::string path(slot.Path, strnlen(slot.Path, sizeof slot.Path));
    const std::string table(log.QsoPath, strnlen(log.QsoPath, sizeof log.QsoPath));
    // The index file must not be held open while MakeIndex builds it anew. If the build fails, its
    // code is returned and the slot stays closed.
    idx_close(&slot);
    if (const int rc = MakeIndex(table.c_str(), "GL", path.c_str()); rc != 0)
        return rc;
    return idx_open(path.c_str(), &slot);
}

// Builds and connects the widgets but checks none of the radio buttons: ClassClick and OutputClick
// touch widgets created further down, so the first check has to wait for FormShow.
AreaListOptions::AreaListOptions(LogBlock& log, IniAccess& mainIni, QWidget* parent)
    : QDialog(parent), Printer(std::make_unique<QPrinter>()), log_(log), ini_(mainIni)
{
    setObjectName(QStringLiteral("Form8"));
    setWindowTitle(QStringLiteral("Wkd/Cfm一覧表示"));
    auto* layout = new QVBoxLayout(this);

    auto* bands = new QGroupBox(QStringLiteral("バンド"), this);
    auto* bandGrid = new QGridLayout(bands);
    static const char* const bandTexts[17] = {"1.9MHz",  "3.5MHz",  "7MHz",    "10MHz", "14MHz",  "18MHz",
                                              "21MHz",   "24MHz",   "28MHz",   "50MHz", "144MHz", "430MHz",
                                              "1200MHz", "2400MHz", "5600MHz", "SAT",   "10GHz"};
    // The position in the table is also the bit number in the stored "Freq" value and in
    // Filter.Bands, so a changed order would give stored settings another meaning.
    for (int b = 0; b < 17; ++b) {
        FrBox[std::size_t(b)] = new QCheckBox(QString::fromLatin1(bandTexts[b]), bands);
        FrBox[std::size_t(b)]->setObjectName(QStringLiteral("FrBox%1").arg(b));
        // Six boxes to a row: box 16 lands in row 2, column 4, which leaves column 5 for the All
        // button.
        bandGrid->addWidget(FrBox[std::size_t(b)], b / 6, b % 6);
    }
    AllBtn = new QPushButton(QStringLiteral("All"), bands);
    AllBtn->setObjectName(QStringLiteral("AllBtn"));
    bandGrid->addWidget(AllBtn, 2, 5);
    layout->addWidget(bands);

    auto* middle = new QHBoxLayout;
    auto* classes = new QGroupBox(QStringLiteral("種類"), this);
    auto* classGrid = new QGridLayout(classes);
    static const char* const classTexts[10] = {"ＤＸ", "市", "郡", "区", "町", "村", "町村", "GL,4", "GL,6", "国内"};
    // k becomes ClassButton in the request and the bit stored under "IsJcc". Other code compares
    // it with fixed numbers, such as 3 and kAreaGl4, so the order matters.
    for (int k = 0; k < 10; ++k) {
        mButton[std::size_t(k)] = new QRadioButton(QString::fromUtf8(classTexts[k]), classes);
        mButton[std::size_t(k)]->setObjectName(QStringLiteral("mButton%1").arg(k));
        classGrid->addWidget(mButton[std::size_t(k)], k / 2, k % 2);
        // toggled comes from the button going off as well as from the one going on; only the
        // latter is acted on.
        connect(mButton[std::size_t(k)], &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                ClassClick();
        });
    }
    middle->addWidget(classes);
    ModeList = new QListWidget(this);
    ModeList->setObjectName(QStringLiteral("ModeList"));
    middle->addWidget(ModeList);

    auto* filters = new QGridLayout;
    DateEd1 = new QLineEdit(this);
    DateEd1->setObjectName(QStringLiteral("DateEd1"));
    DateEd2 = new QLineEdit(this);
    DateEd2->setObjectName(QStringLiteral("DateEd2"));
    // The length limit and the event filter together hold the eight-character date form while the
    // user types.
    for (QLineEdit* e : {DateEd1, DateEd2}) {
        e->setMaxLength(8);
        e->installEventFilter(this);
    }
    filters->addWidget(new QLabel(QStringLiteral("日付"), this), 0, 0);
    filters->addWidget(DateEd1, 0, 1);
    filters->addWidget(new QLabel(QStringLiteral("～"), this), 0, 2);
    filters->addWidget(DateEd2, 0, 3);
    filters->addWidget(new QLabel(QStringLiteral("検索QSL"), this), 1, 0);
    filters->addWidget(new QLabel(QStringLiteral("除外QSL"), this), 2, 0);
    // Fields 0 to 2 fill the first row and are the QSL search texts; fields 3 to 5 fill the second
    // and are the exclusions. Request() splits them in the same way.
    for (int i = 0; i < 6; ++i) {
        Qsl[std::size_t(i)] = new QLineEdit(this);
        Qsl[std::size_t(i)]->setObjectName(QStringLiteral("Qsl%1").arg(i + 1));
        filters->addWidget(Qsl[std::size_t(i)], 1 + i / 3, 1 + i % 3);
    }
    middle->addLayout(filters);
    layout->addLayout(middle);

    auto* output = new QGroupBox(QStringLiteral("出力"), this);
    auto* outGrid = new QGridLayout(output);
    // The three buttons stand for the IsPrint values 1, 2 and 4, in this order.
    static const char* const outTexts[3] = {"印刷", "ファイル出力", "エクセル"};
    for (int i = 0; i < 3; ++i) {
        OutBtn[std::size_t(i)] = new QRadioButton(QString::fromUtf8(outTexts[i]), output);
        OutBtn[std::size_t(i)]->setObjectName(QStringLiteral("OutBtn%1").arg(i));
        outGrid->addWidget(OutBtn[std::size_t(i)], 0, i);
        connect(OutBtn[std::size_t(i)], &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                OutputClick();
        });
    }
    OutAfterChk = new QCheckBox(QStringLiteral("表示後出力する"), output);
    OutAfterChk->setObjectName(QStringLiteral("OutAfterChk"));
    LandscapeChk = new QCheckBox(QStringLiteral("印刷の縦横変換"), output);
    LandscapeChk->setObjectName(QStringLiteral("LandscapeChk"));
    VanishedChk = new QCheckBox(QStringLiteral("消滅地域は無視する"), output);
    VanishedChk->setObjectName(QStringLiteral("VanishedChk"));
    SpecialWardChk = new QCheckBox(QStringLiteral("特別区を除く"), output);
    SpecialWardChk->setObjectName(QStringLiteral("SpecialWardChk"));
    outGrid->addWidget(OutAfterChk, 1, 0);
    outGrid->addWidget(LandscapeChk, 1, 1);
    outGrid->addWidget(VanishedChk, 1, 2);
    outGrid->addWidget(SpecialWardChk, 1, 3);
    OutNameBtn = new QPushButton(QStringLiteral("出力ﾌｧｲﾙ名"), output);
    OutNameBtn->setObjectName(QStringLiteral("OutNameBtn"));
    OutNameEd = new QLineEdit(output);
    OutNameEd->setObjectName(QStringLiteral("OutNameEd"));
    outGrid->addWidget(OutNameBtn, 2, 0);
    outGrid->addWidget(OutNameEd, 2, 1, 1, 3);
    LmgnEd = new QSpinBox(output);
    LmgnEd->setObjectName(QStringLiteral("LmgnEd"));
    TmgnEd = new QSpinBox(output);
    TmgnEd->setObjectName(QStringLiteral("TmgnEd"));
    // Margins are tenths of a millimetre, as PrintAreaLines takes them, so 150 means 15 mm.
    for (QSpinBox* s : {LmgnEd, TmgnEd})
        s->setRange(0, 9999);
    outGrid->addWidget(new QLabel(QStringLiteral("左余白"), output), 3, 0);
    outGrid->addWidget(LmgnEd, 3, 1);
    outGrid->addWidget(new QLabel(QStringLiteral("上余白"), output), 3, 2);
    outGrid->addWidget(TmgnEd, 3, 3);
    FontBtn = new QPushButton(QStringLiteral("ﾌｫﾝﾄ(&F)"), output);
    FontBtn->setObjectName(QStringLiteral("FontBtn"));
    PrinterBtn = new QPushButton(QStringLiteral("ﾌﾟﾘﾝﾀの設定"), output);
    PrinterBtn->setObjectName(QStringLiteral("PrinterBtn"));
    GlIndexBtn = new QPushButton(QStringLiteral("&G･Lｲﾝﾃﾞｯｸｽ"), output);
    GlIndexBtn->setObjectName(QStringLiteral("GlIndexBtn"));
    outGrid->addWidget(FontBtn, 4, 0);
    outGrid->addWidget(PrinterBtn, 4, 1);
    outGrid->addWidget(GlIndexBtn, 4, 2);
    layout->addWidget(output);

    auto* buttons = new QHBoxLayout;
    static const char* const listTexts[3] = {"Wkd/Cfm地域一覧(&W)", "未交信地域一覧(&Q)", "未ｺﾝﾌｧｰﾑ地域一覧(&I)"};
    for (int i = 0; i < 3; ++i) {
        ListBtn[std::size_t(i)] = new QPushButton(QString::fromUtf8(listTexts[i]), this);
        ListBtn[std::size_t(i)]->setObjectName(QStringLiteral("ListBtn%1").arg(i));
        ListBtn[std::size_t(i)]->setProperty("Tag", i);
        // Keeps Enter in one of the fields from opening a list by way of these buttons.
        ListBtn[std::size_t(i)]->setAutoDefault(false);
        buttons->addWidget(ListBtn[std::size_t(i)]);
        connect(ListBtn[std::size_t(i)], &QPushButton::clicked, this, [this, i] { ListClick(i); });
    }
    layout->addLayout(buttons);

    connect(AllBtn, &QPushButton::clicked, this, &AreaListOptions::AllClick);
    connect(FontBtn, &QPushButton::clicked, this, &AreaListOptions::FontClick);
    connect(PrinterBtn, &QPushButton::clicked, this, &AreaListOptions::PrinterClick);
    connect(OutNameBtn, &QPushButton::clicked, this, &AreaListOptions::OutNameClick);
    connect(GlIndexBtn, &QPushButton::clicked, this, [this] { GlIndexClick(); });

    const std::string xy = ini_.ReadString(kOptionsSection, "XY", "");
    // Without a stored position, or with one that starts with a blank, the dialog is left where Qt
    // puts it.
    if (!xy.empty() && static_cast<unsigned char>(xy[0]) > ' ') {
        const char* c = xy.c_str();
        const int left = int(TextToInt(c));
        PlaceFrame(this, left, int(NextListInt(c)));
    }
}

AreaListOptions::~AreaListOptions() = default;

void AreaListOptions::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Settings are loaded on the first show only, so a later show does not overwrite what the user
    // has changed.
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

void AreaListOptions::FormShow()
{
    // The default 4 is bit 2, which checks 7MHz alone.
    const int freq = ini_.ReadInteger(kOptionsSection, "Freq", 4);
    for (int b = 0; b < 17; ++b)
        FrBox[std::size_t(b)]->setChecked(freq & (1 << b));
    const int cls = ini_.ReadInteger(kOptionsSection, "IsJcc", 2);
    int chosen = 1;
    // The lowest set bit wins: 12 has bits 2 and 3 and selects button 2. If none of the ten bits
    // is set, button 1 stays chosen.
    for (int k = 0; k < 10; ++k)
        if (cls & (1 << k)) {
            chosen = k;
            break;
        }
    mButton[std::size_t(chosen)]->setChecked(true);
    // Called directly as well, since checking a button that is already checked sends no toggle and
    // the enabled states would not be set.
    ClassClick();
    // The non-blank entries of the environment's mode pull-down.
    ModeList->clear();
    const int modes = ini_.ReadInteger(kOptionsSection, "MODE", 0);
    // Blank entries are skipped before counting, so a bit belongs to the position in the visible
    // list, not in the pull-down. If the second entry is blank, the third one uses bit 1.
    for (const std::string& m : TheEnvSettings.PulDown.ModeBox) {
        if (m.empty() || static_cast<unsigned char>(m[0]) <= ' ')
            continue;
        auto* item = new QListWidgetItem(fromCp932(m), ModeList);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        const int n = ModeList->count() - 1;
        // The stored mask covers 16 modes; an entry beyond those starts unchecked.
        item->setCheckState(n < 16 && (modes & (1 << n)) ? Qt::Checked : Qt::Unchecked);
    }
    DateEd1->setText(areaDateText(fromCp932(ini_.ReadString(kOptionsSection, "Date", "00/00/00"))));
    // The upper bound starts at today's date and is not read from the store, so only the lower
    // bound carries over.
    DateEd2->setText(QDate::currentDate().toString(QStringLiteral("yy/MM/dd")));
    const std::vector<std::string> qsl = SplitCommaText(ini_.ReadString(kOptionsSection, "NoRcv", ""));
    // A stored text with fewer than six parts leaves the remaining fields empty.
    for (std::size_t i = 0; i < 6; ++i)
        Qsl[i]->setText(i < qsl.size() ? fromCp932(qsl[i]) : QString());
    // Bits 1, 2, 4 and 8 match the four boxes below, and FormCloseQuery packs them the same way.
    // The default 5 checks output after display and the vanished-area box.
    const int flags = ini_.ReadInteger(kOptionsSection, "OutFlg", 5);
    OutAfterChk->setChecked(flags & 1);
    LandscapeChk->setChecked(flags & 2);
    VanishedChk->setChecked(flags & 4);
    SpecialWardChk->setChecked(flags & 8);
    const int isPrint = ini_.ReadInteger(kOptionsSection, "IsPrint", 2);
    // 1 selects print and 4 the spreadsheet; any other value falls back to the file button.
    OutBtn[isPrint == 1 ? 0 : isPrint == 4 ? 2 : 1]->setChecked(true);
    OutputClick();
    const std::string data(log_.DataPath, strnlen(log_.DataPath, sizeof log_.DataPath));
    // The folder of the log's data supplies the default places for both the list file and the PDF.
    const QString folder = QFileInfo(fromCp932(data)).absolutePath();
    OutNameEd->setText(fromCp932(
        ini_.ReadString(kOptionsSection, "OutName", toCp932(QDir(folder).filePath(QStringLiteral("WkdList.csv"))))));
    LmgnEd->setValue(ini_.ReadInteger(kOptionsSection, "Lmgn", 0));
    TmgnEd->setValue(ini_.ReadInteger(kOptionsSection, "Tmgn", 0));
    PrintFont = QFont(fromCp932(ini_.ReadString(kOptionsSection, "FontName", toCp932(QStringLiteral("ＭＳ 明朝")))));
    // Qt refuses a point size of zero or less, hence the lower limit of 1.
    PrintFont.setPointSize(std::max(1, ini_.ReadInteger(kOptionsSection, "FontSize", 12)));
    const int style = ini_.ReadInteger(kOptionsSection, "FontStyle", 0);
    PrintFont.setBold(style & 1);
    PrintFont.setItalic(style & 2);
    PrintFont.setUnderline(style & 4);
    PrintFont.setStrikeOut(style & 8);
    FontColor = ini_.ReadInteger(kOptionsSection, "FontColor", 0);
    // Without a printer the list goes to a PDF file beside the data.
    UseDefaultPrinterOrPdf(*Printer, QDir(folder).filePath(QStringLiteral("WkdList.pdf")));
    const std::string work(log_.Slot(WorkIdx).Path, strnlen(log_.Slot(WorkIdx).Path, sizeof log_.Slot(WorkIdx).Path));
    // An index that cannot be opened is built anew and opened by the same call. The silent variant
    // is used, so no message appears while the dialog is coming up.
    if (idx_open(work.c_str(), &log_.Slot(WorkIdx)) != 0)
        RebuildAreaWorkIndex(log_);
}

AreaListRequest AreaListOptions::Request() const
{
    AreaListRequest r;
    // Sets one bit for each checked band: 7MHz and 14MHz give 4 + 16 = 20.
    for (int b = 0; b < 17; ++b)
        if (FrBox[std::size_t(b)]->isChecked())
            r.Filter.Bands |= 1u << b;
    for (int i = 0; i < ModeList->count(); ++i)
        if (ModeList->item(i)->checkState() == Qt::Checked)
            r.Filter.Modes.push_back(toCp932(ModeList->item(i)->text()));
    // A date without digits sets no bound.
    const auto bound = [](const QString& t) {
        // Text such as "  /  /  " has no digit and yields an empty string; anything with a digit
        // is brought into the 8-character form first.
        return std::any_of(t.begin(), t.end(), [](QChar c) { return c.isDigit(); }) ? toCp932(areaDateText(t))
                                                                                    : std::string();
    };
    r.Filter.From = bound(DateEd1->text());
    // An empty lower bound becomes the lowest date text, which is also what gets stored on
    // closing. The upper bound may stay empty.
    if (r.Filter.From.empty())
        r.Filter.From = "00/00/00";
    r.Filter.To = bound(DateEd2->text());
    for (std::size_t k = 0; k < 3; ++k) {
        r.Filter.QslSearch[k] = toCp932(Qsl[k]->text());
        r.Filter.QslExclude[k] = toCp932(Qsl[k + 3]->text());
    }
    r.Filter.NoWkd = TheEnvSettings.NoWkd;
    r.Filter.NonRcv = TheEnvSettings.NonRcv;
    for (int k = 0; k < 10; ++k)
        if (mButton[std::size_t(k)]->isChecked())
            r.ClassButton = k;
    r.NoVanished = VanishedChk->isChecked();
    // The box keeps its check while disabled, so the class is tested too; otherwise a check left
    // from class 3 would affect other classes.
    r.NoSpecialWards = SpecialWardChk->isChecked() && r.ClassButton == 3;
    return r;
}

AreaListOutput AreaListOptions::Output() const
{
    AreaListOutput o;
    o.IsPrint = OutBtn[0]->isChecked() ? 1 : OutBtn[2]->isChecked() ? 4 : 2;
    o.OutputAfter = OutAfterChk->isChecked();
    o.OutName = OutNameEd->text();
    o.Lmgn = LmgnEd->value();
    o.Tmgn = TmgnEd->value();
    o.Font = PrintFont;
    o.FontColor = FontColor;
    // A plain pointer to the printer this dialog owns, so the structure must not be used after the
    // dialog is gone.
    o.Printer = Printer.get();
    return o;
}

void AreaListOptions::ListClick(int kind)
{
    // Orientation is set at the moment of the click, so it overrides what the printer dialog chose
    // before.
    if (OutBtn[0]->isChecked())
        Printer->setPageOrientation(LandscapeChk->isChecked() ? QPageLayout::Landscape : QPageLayout::Portrait);
    // The widgets are read into copies here, and the list runs modally on the stack. It is
    // therefore gone before this dialog, whose log, store and printer it uses.
    AreaList list(log_, ini_, Request(), Output(), kind, this);
    list.exec();
}

bool AreaListOptions::GlIndexClick() { return RebuildWorkIndexSaid(log_); }

// Wraps the rebuild in a wait cursor and reports the outcome, with true for success. The cursor is
// restored before either message box, as the override would otherwise cover the box as well.
bool RebuildWorkIndexSaid(LogBlock& log)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const int rc = RebuildAreaWorkIndex(log);
    QApplication::restoreOverrideCursor();
    const QString path = fromCp932(log.Slot(WorkIdx).Path);
    // A failed build is said as such, with the engine's code.
    if (rc != 0) {
        hhMessageBox(QStringLiteral("インデックスファイルを再構築できませんでした（%1）").arg(rc), path,
                     MB_OK | MB_ICONERROR);
        return false;
    }
    hhMessageBox(QStringLiteral("インデックスファイルを再構築しました"), path, MB_OK | MB_ICONINFORMATION);
    return true;
}

void AreaListOptions::ClassClick()
{
    // The two locator classes allow only the first list kind, and the index button is of use only
    // with them.
    const bool locator = mButton[kAreaGl4]->isChecked() || mButton[kAreaGl6]->isChecked();
    SpecialWardChk->setEnabled(mButton[3]->isChecked());
    ListBtn[1]->setEnabled(!locator);
    ListBtn[2]->setEnabled(!locator);
    GlIndexBtn->setEnabled(locator);
}

void AreaListOptions::OutputClick()
{
    const bool print = OutBtn[0]->isChecked();
    const bool file = OutBtn[1]->isChecked();
    LandscapeChk->setEnabled(print);
    LmgnEd->setEnabled(print);
    TmgnEd->setEnabled(print);
    PrinterBtn->setEnabled(print);
    // The name field vanishes when no file is written, whereas its button merely greys out.
    OutNameEd->setVisible(file);
    OutNameBtn->setEnabled(file);
}

void AreaListOptions::AllClick()
{
    // All on, unless they are all on already.
    bool all = true;
    // With 16 of the 17 boxes checked, a click checks the last one; the next click clears them
    // all.
    for (QCheckBox* b : FrBox)
        all = all && b->isChecked();
    for (QCheckBox* b : FrBox)
        b->setChecked(!all);
}

void AreaListOptions::FontClick()
{
    bool ok = false;
    const QFont f = QFontDialog::getFont(&ok, PrintFont, this);
    // A cancelled dialog leaves both the current font and the store as they were.
    if (!ok)
        return;
    PrintFont = f;
    ini_.WriteString(kOptionsSection, "FontName", toCp932(f.family()));
    // Qt reports -1 for a font sized in pixels, and this is stored as 1. Font values are written
    // at once, not when the dialog closes.
    ini_.WriteString(kOptionsSection, "FontSize", std::to_string(std::max(1, f.pointSize())));
    // The same bits that FormShow reads: bold with underline is stored as 5.
    ini_.WriteString(
        kOptionsSection, "FontStyle",
        std::to_string((f.bold() ? 1 : 0) | (f.italic() ? 2 : 0) | (f.underline() ? 4 : 0) | (f.strikeOut() ? 8 : 0)));
    ini_.WriteString(kOptionsSection, "FontColor", std::to_string(FontColor));
}

void AreaListOptions::PrinterClick()
{
    // The dialog works directly on the printer object, so accepted choices remain there for the
    // next list.
    QPrintDialog dialog(Printer.get(), this);
    dialog.exec();
}

void AreaListOptions::OutNameClick()
{
    const QString text = QStringLiteral("ﾃｷｽﾄﾌｧｲﾙ(*.txt)"), csv = QStringLiteral("ｶﾝﾏ区切り(*.csv)");
    // The current suffix preselects the filter, and getSaveFileName writes the user's final choice
    // back into this variable.
    QString filter = OutNameEd->text().endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive) ? csv : text;
    QString name =
        QFileDialog::getSaveFileName(this, QString(), OutNameEd->text(), text + QStringLiteral(";;") + csv, &filter);
    if (name.isEmpty())
        return;
    // The chosen filter decides the suffix, whatever was typed: "list.csv" under the text filter
    // becomes "list.txt". Only the last suffix is replaced, so "a.b.csv" becomes "a.b.txt". The
    // list window later picks the line form by this suffix.
    const QString ext = filter == csv ? QStringLiteral(".csv") : QStringLiteral(".txt");
    const QFileInfo info(name);
    name = info.dir().filePath(info.completeBaseName() + ext);
    OutNameEd->setText(name);
}

bool AreaListOptions::eventFilter(QObject* watched, QEvent* event)
{
    auto* edit = qobject_cast<QLineEdit*>(watched);
    // The cast gives null for anything but a line edit, and such events go on to QDialog.
    if ((edit == DateEd1 || edit == DateEd2) && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Swallowed, because removing a character would shift the separators out of their places.
        if (key->key() == Qt::Key_Delete)
            return true;
        const QString t = key->text();
        // Arrows, control characters and Ctrl or Alt combinations are left to the field's own
        // handling.
        if (t.isEmpty() || !t.at(0).isPrint() || (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
            return false;
        // Digits over the character at the caret, as the input window's date.
        EditState s;
        s.Text = edit->text();
        s.Caret = edit->cursorPosition();
        if (TypeDateKey(s, t.at(0)) == KeyOutcome::Changed) {
            // The caret is set after the text, since setText moves it to the end.
            edit->setText(s.Text);
            edit->setCursorPosition(s.Caret);
        }
        // Printable keys stop here even if nothing changed; otherwise the field would insert the
        // character itself.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

bool AreaListOptions::FormCloseQuery()
{
    // A print still running is stopped.
    if (ThePrintProgressBox && ThePrintProgressBox->Printing())
        ThePrintProgressBox->BitBtn1Click();
    const QRect g = StoredFrame(this);
    ini_.WriteString(kOptionsSection, "XY", QStringLiteral("%1,%2").arg(g.left()).arg(g.top()).toStdString());
    // Takes the values through Request(), so what is stored agrees with what a list would have
    // been given.
    const AreaListRequest r = Request();
    ini_.WriteString(kOptionsSection, "Freq", std::to_string(r.Filter.Bands));
    // Stored as a single bit: class 3 is written as 8, and FormShow finds bit 3 again.
    ini_.WriteString(kOptionsSection, "IsJcc", std::to_string(1 << r.ClassButton));
    int modes = 0;
    // Limited to 16 entries, the same number that FormShow restores.
    for (int i = 0; i < std::min(16, ModeList->count()); ++i)
        if (ModeList->item(i)->checkState() == Qt::Checked)
            modes |= 1 << i;
    ini_.WriteString(kOptionsSection, "MODE", std::to_string(modes));
    ini_.WriteString(kOptionsSection, "Date", r.Filter.From);
    std::string qsl;
    // All six fields are written even when empty, so each one returns to its own place on the next
    // load.
    for (std::size_t i = 0; i < 6; ++i)
        qsl += (i ? "," : "") + CsvCell(toCp932(Qsl[i]->text()));
    ini_.WriteString(kOptionsSection, "NoRcv", qsl);
    ini_.WriteString(kOptionsSection, "OutFlg",
                     std::to_string((OutAfterChk->isChecked() ? 1 : 0) | (LandscapeChk->isChecked() ? 2 : 0) |
                                    (VanishedChk->isChecked() ? 4 : 0) | (SpecialWardChk->isChecked() ? 8 : 0)));
    const AreaListOutput o = Output();
    ini_.WriteString(kOptionsSection, "IsPrint", std::to_string(o.IsPrint));
    ini_.WriteString(kOptionsSection, "OutName", toCp932(o.OutName));
    ini_.WriteString(kOptionsSection, "Lmgn", std::to_string(o.Lmgn));
    ini_.WriteString(kOptionsSection, "Tmgn", std::to_string(o.Tmgn));
    // Ends the use of the index that FormShow opened. Lists run modally from this dialog, so none
    // is reading it by now.
    idx_close(&log_.Slot(WorkIdx));
    return true;
}

// Accept, reject and the window's close button meet here, so the settings are saved whichever way
// the dialog ends.
void AreaListOptions::done(int result)
{
    FormCloseQuery();
    QDialog::done(result);
}

void ShowAreaListOptions()
{
    // Without a main window or its settings store there is nothing to read from or save to, so no
    // dialog appears.
    if (!TheMainWindow || !TheMainWindow->MainAccess)
        return;
    AreaListOptions options(LOG, *TheMainWindow->MainAccess, TheMainWindow);
    options.exec();
}

} // namespace nubrix
