// The QSL image viewer window.
#include "qsl/QslImageViewer.h"

#include "core/EnvSettings.h"
#include "image/Dib.h"
#include "platform/MessageBox.h"
#include "platform/Shell.h"
#include "platform/TextCodec.h"
#include "qsl/QslPicture.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>
#include <cstdio>

namespace nubrix {

namespace {

// The constructor fixes the label to this height, and extraHeight and paintEvent reserve its room
// from the same constant.
constexpr int kLabelHeight = 22;

// Tenths of a millimetre to printer pixels.
int toDevice(int tenths, int dpi) { return std::max(0, int(qint64(tenths) * 100 * dpi / 25399)); }

} // namespace

// Widgets come first, then the stored values are put into them, then updateItems sets menu and
// navigation for the still empty list. Child widgets belong to the window through their Qt parent;
// settings is kept as a plain pointer and may be null, in which case the defaults below apply.
QslImageViewer::QslImageViewer(IniAccess* settings, QWidget* parent)
    : QWidget(parent, Qt::Window), settings_(settings)
{
    setObjectName(QStringLiteral("FormJP"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The window takes the picture's size, however small: the label and
    // the scroll bar set no minimum.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    PosLabel = new QLabel(this);
    PosLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    PosLabel->setObjectName(QStringLiteral("PosLabel"));
    PosLabel->setFixedHeight(kLabelHeight);
    layout->addWidget(PosLabel);
    // The stretch pins the label to the top edge and the scroll bar to the bottom one; paintEvent
    // draws the picture straight onto the window in the space between.
    layout->addStretch();
    ScrollBar1 = new QScrollBar(Qt::Horizontal, this);
    ScrollBar1->setObjectName(QStringLiteral("ScrollBar1"));
    layout->addWidget(ScrollBar1);
    // The scroll bar's value is the current index, so the key and wheel handlers just move the bar
    // and the picture follows through this signal.
    connect(ScrollBar1, &QScrollBar::valueChanged, this, &QslImageViewer::showEntry);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    auto item = [this](const char* name, const QString& text, const QKeySequence& key, auto slot) {
        auto* a = PopupMenu1->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        if (!key.isEmpty()) {
            a->setShortcut(key);
            // Added to the window as well, since an action held by a closed popup menu alone would
            // not get its shortcut.
            addAction(a);
        }
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    // The two panels replace each other. The lambdas may name them before they are created below,
    // because the members are read when the item is triggered.
    item("PrintSet", QStringLiteral("印刷設定(&P)"), QKeySequence(Qt::CTRL | Qt::Key_P), [this] {
        ViewPanel->hide();
        PrintPanel->show();
    });
    item("ViewSet", QStringLiteral("表示設定(&D)"), {}, [this] {
        PrintPanel->hide();
        ViewPanel->show();
    });
    item("CopyItem", QStringLiteral("コピー(&C)"), QKeySequence(Qt::CTRL | Qt::Key_C), &QslImageViewer::CopyClick);
    item("PasteItem", QStringLiteral("貼り付け(&P)"), QKeySequence(Qt::CTRL | Qt::Key_V), &QslImageViewer::PasteClick);
    item("OpenItem", QStringLiteral("画像を開く(&O)"), QKeySequence(Qt::CTRL | Qt::Key_O),
         &QslImageViewer::OpenImageClick);
    item("FolderItem", QStringLiteral("フォルダ内の全画像を開く(&G)"), QKeySequence(Qt::CTRL | Qt::Key_G),
         &QslImageViewer::OpenFolderClick);
    item("EditItem", QStringLiteral("画像を編集ソフトで開く(&E)"), {}, [this] {
        if (!CurrentPath().isEmpty())
            ShellOpen(CurrentPath());
    });
    PopupMenu1->addSeparator();
    // Both toggles have empty slots: their state is read by the next listing, so pictures already
    // listed keep their order until then.
    NameOrder = item("NameOrder", QStringLiteral("ファイル名順に表示"), {}, [] { });
    NameOrder->setCheckable(true);
    Reverse = item("Reverse", QStringLiteral("↑逆順に表示↑"), {}, [] { });
    Reverse->setCheckable(true);
    PopupMenu1->addSeparator();
    DeleteItem = item("DeleteItem", QStringLiteral("この画像ファイルを削除する"), {}, &QslImageViewer::DeleteClick);
    RenameItem = item("RenameItem", QStringLiteral("この画像ファイルをリネーム"), {}, &QslImageViewer::RenameClick);
    TimeItem = item("TimeItem", QStringLiteral("この画像ファイルのタイムスタンプ変更"), {},
                    &QslImageViewer::TimestampClick);
    PopupMenu1->addSeparator();
    item("CloseItem", QStringLiteral("閉じる(&X)"), QKeySequence(Qt::Key_Escape), &QWidget::close);

    // The print panel.
    PrintPanel = new QWidget(this);
    PrintPanel->setObjectName(QStringLiteral("PrintPanel"));
    PrintPanel->setAutoFillBackground(true);
    auto* pf = new QFormLayout(PrintPanel);
    auto spin = [this](QWidget* parent, const char* name, int lo, int hi) {
        auto* s = new QSpinBox(parent);
        s->setObjectName(QString::fromLatin1(name));
        s->setRange(lo, hi);
        return s;
    };
    LeftMm = spin(PrintPanel, "LeftMm", 0, 500);
    TopMm = spin(PrintPanel, "TopMm", 0, 500);
    WidthMm = spin(PrintPanel, "WidthMm", 2, 1000);
    Copies = spin(PrintPanel, "Copies", 1, 99);
    Turn = new QCheckBox(QStringLiteral("縦横変換"), PrintPanel);
    Turn->setObjectName(QStringLiteral("Turn"));
    auto* heightLabel = new QLabel(PrintPanel);
    pf->addRow(QStringLiteral("左余白(ミリ)"), LeftMm);
    pf->addRow(QStringLiteral("上余白(ミリ)"), TopMm);
    pf->addRow(QStringLiteral("横　幅(ミリ)"), WidthMm);
    pf->addRow(heightLabel);
    pf->addRow(QStringLiteral("印刷部数"), Copies);
    pf->addRow(Turn);
    auto* printRow = new QHBoxLayout;
    auto* printButton = new QPushButton(QStringLiteral("印刷(&P)"), PrintPanel);
    auto* setupButton = new QPushButton(QStringLiteral("ﾌﾟﾘﾝﾀ設定"), PrintPanel);
    auto* stopButton = new QPushButton(QStringLiteral("やめる"), PrintPanel);
    printRow->addWidget(printButton);
    printRow->addWidget(setupButton);
    printRow->addWidget(stopButton);
    pf->addRow(printRow);
    // Width in tenths of a millimetre times the height-to-width ratio, rounded to a tenth: 180 mm
    // and a 1000x600 picture give 1800 * 0.6 = 1080, shown as 108. Without a picture the ratio is
    // 0, which avoids dividing by a zero width.
    auto showHeight = [this, heightLabel] {
        const double ratio = picture_.isNull() ? 0 : double(picture_.height()) / picture_.width();
        heightLabel->setText(QStringLiteral("高　さ(ミリ)＝%1").arg(std::lround(WidthMm->value() * 10 * ratio) / 10.0));
    };
    connect(WidthMm, &QSpinBox::valueChanged, this, showHeight);
    connect(stopButton, &QPushButton::clicked, PrintPanel, &QWidget::hide);
    auto print = [this] {
        QPrinter printer;
        QPrintDialog dialog(&printer, this);
        if (dialog.exec() == QDialog::Accepted)
            PrintTo(printer);
    };
    connect(printButton, &QPushButton::clicked, this, print);
    connect(setupButton, &QPushButton::clicked, this, print);
    PrintPanel->hide();

    // The display panel.
    ViewPanel = new QWidget(this);
    ViewPanel->setObjectName(QStringLiteral("ViewPanel"));
    ViewPanel->setAutoFillBackground(true);
    auto* vf = new QFormLayout(ViewPanel);
    GivenWidth = new QCheckBox(QStringLiteral("表示する横サイズの指定"), ViewPanel);
    GivenWidth->setObjectName(QStringLiteral("GivenWidth"));
    ViewWidth = spin(ViewPanel, "ViewWidth", 1, 10000);
    vf->addRow(GivenWidth);
    vf->addRow(ViewWidth);
    auto* viewClose = new QPushButton(QStringLiteral("閉じる"), ViewPanel);
    vf->addRow(viewClose);
    // A new width takes effect when the panel is closed by this button; hiding it in another way
    // leaves viewWidth_ alone. The entry is loaded again because a JPEG is decoded to suit this
    // width.
    connect(viewClose, &QPushButton::clicked, this, [this] {
        ViewPanel->hide();
        viewWidth_ = std::max(300, ViewWidth->value());
        if (!picture_.isNull())
            showEntry(Position());
    });
    ViewPanel->hide();

    // sscanf leaves variables it does not reach untouched, so a short value keeps these defaults.
    // The default flags of 400 (256 + 128 + 16) have the three low bits clear, so the toggles
    // start off.
    int left = 0, top = 0, flags = 400, width = 400;
    if (settings_)
        std::sscanf(settings_->ReadString("View", "XY", "0,0,400,400").c_str(), "%d,%d,%d,%d", &left, &top, &flags,
                    &width);
    move(left, top);
    Reverse->setChecked(flags & 1);
    NameOrder->setChecked(flags & 2);
    GivenWidth->setChecked(flags & 4);
    viewWidth_ = width < 300 ? 528 : width;
    ViewWidth->setValue(viewWidth_);
    // storeSettings ends this value with a 1. A text that lacks that fifth number leaves saved at
    // 0, and the width is then 180 mm.
    int l = 0, t = 0, w = 180, turn = 0, saved = 0;
    if (settings_)
        std::sscanf(settings_->ReadString("View", "Jpg", "").c_str(), "%d,%d,%d,%d,%d", &l, &t, &w, &turn, &saved);
    LeftMm->setValue(l);
    TopMm->setValue(t);
    WidthMm->setValue(saved ? w : 180);
    Turn->setChecked(turn != 0);
    Copies->setValue(1);
    updateItems();
}

QslImageViewer::~QslImageViewer() = default;

int QslImageViewer::Position() const { return ScrollBar1->value(); }

// Empty whenever there is no file to act on: after a paste, or with an index outside the list, as
// before the first listing. The file commands rely on this as their guard.
QString QslImageViewer::CurrentPath() const
{
    const int p = Position();
    if (pasted_ || p < 0 || p >= int(entries_.size()))
        return {};
    return entries_[std::size_t(p)].Path;
}

// Collects into a local vector and moves it into entries_ once the listing is complete, so the old
// pictures stay usable while events are processed. "*" shows the current entry again without
// searching; two empty patterns just repaint.
int QslImageViewer::ShowQslImages(const QString& pattern1, const QString& pattern2, int flags)
{
    if (pattern1 == QLatin1String("*")) {
        if (!entries_.empty())
            showEntry(Position());
        return int(entries_.size());
    }
    if (pattern1.isEmpty() && pattern2.isEmpty()) {
        update();
        return -1;
    }
    // A listing takes a new generation number. If call 5 is listing and processEvents runs call 6,
    // listing_ becomes 6; back in call 5 the comparison fails and it returns -1 without touching
    // entries_. closeEvent raises the number to the same end.
    const int mine = ++listing_;
    std::vector<QslImageEntry> found;
    // The listing lets the window live; a newer call ends this one.
    auto keepGoing = [this, mine] {
        QCoreApplication::processEvents();
        return mine == listing_;
    };
    for (const QString& p : QslImagePatterns(pattern1, pattern2, flags)) {
        ListQslImages(p, NameOrder->isChecked(), found, keepGoing);
        if (mine != listing_)
            return -1;
    }
    entries_ = std::move(found);
    pasted_ = false;
    if (entries_.empty()) {
        if (isVisible())
            close();
        return 0;
    }
    if (!pattern1.isEmpty())
        lastFolder_ = QFileInfo(pattern1).path();
    SortQslImages(entries_, Reverse->isChecked());
    // Signals are held back so that changing range and value does not load a picture halfway.
    // showEntry is then called directly, because a bar already at 0 would send no valueChanged.
    const QSignalBlocker block(ScrollBar1);
    ScrollBar1->setRange(0, int(entries_.size()) - 1);
    ScrollBar1->setValue(0);
    updateItems();
    showEntry(0);
    return int(entries_.size());
}

// Navigation and the delete item need at least two entries; this matches DeleteClick, which
// refuses to remove the last one.
void QslImageViewer::updateItems()
{
    const bool many = entries_.size() > 1;
    ScrollBar1->setVisible(many);
    PosLabel->setVisible(many);
    DeleteItem->setVisible(many);
    // After a paste the picture shown is no file: nothing to act on.
    const bool file = !pasted_ && !entries_.empty();
    DeleteItem->setEnabled(file);
    RenameItem->setEnabled(file);
    TimeItem->setEnabled(file);
}

// Loads an entry, then updates label, title and tooltip, fits the window and shows it. If decoding
// throws, picture_ and full_ keep their former values, because the size is held in a local until
// the decode has succeeded. An index outside the list is ignored.
void QslImageViewer::showEntry(int position)
{
    if (position < 0 || position >= int(entries_.size()))
        return;
    pasted_ = false;
    updateItems();
    const QslImageEntry& e = entries_[std::size_t(position)];
    // Override cursors stack, so this one must be taken back on the success path and on the
    // failure path, there before the message box opens.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QSize full;
    try {
        const bool bmp = e.Path.endsWith(QLatin1String(".bmp"), Qt::CaseInsensitive);
        if (bmp) {
            picture_ = DecodeBmpFile(e.Path);
            full = picture_.size();
        } else {
            full = JpegFileSize(e.Path);
            // Decoded no larger than it is shown.
            const int w = GivenWidth->isChecked() ? std::min(full.width(), viewWidth_) : full.width();
            // The height follows the file's aspect: 3000x2000 limited to 528 wide gives 528 * 2000
            // / 3000 = 352. The max guards the division against a zero width.
            const int h = int(std::lround(double(w) * full.height() / std::max(1, full.width())));
            picture_ = DecodeJpegFile(e.Path, w, h, false); // a cut scan shows what it holds
        }
    } catch (const std::exception& error) {
        QApplication::restoreOverrideCursor();
        hhMessageBox(QString::fromUtf8(error.what()), QString(), MB_OK | MB_ICONERROR);
        return;
    }
    QApplication::restoreOverrideCursor();
    full_ = full;
    if (PosLabel->isVisible())
        PosLabel->setText(QString(15, QLatin1Char(' ')) + QStringLiteral("%1／%2 (%3)")
                                                              .arg(position + 1)
                                                              .arg(entries_.size())
                                                              .arg(e.Date));
    setWindowTitle(QStringLiteral("%1 (%2x%3)").arg(QFileInfo(e.Path).fileName()).arg(full.width()).arg(full.height()));
    setToolTip(e.Path);
    fitWindow();
    show();
    update();
}

// Applies the chosen width, then the screen's width, then its height. The height comes last since
// lowering it can only narrow the result. On an available area of 1920x1080 a 3000x2000 picture
// becomes 1920x1280, then 1572x1048.
void QslImageViewer::fitWindow()
{
    if (picture_.isNull())
        return;
    const double ratio = double(picture_.height()) / picture_.width();
    int w = picture_.width();
    if (GivenWidth->isChecked() && w > viewWidth_)
        w = viewWidth_;
    int h = int(std::lround(w * ratio));
    const QRect screen = this->screen() ? this->screen()->availableGeometry() : QRect(0, 0, 1920, 1080);
    const int maxW = screen.width(), maxH = screen.height() - 32;
    if (w >= maxW) {
        w = maxW;
        h = int(std::lround(w * ratio));
    }
    if (h >= maxH) {
        h = maxH;
        w = int(std::lround(h / ratio));
    }
    // area_ is stored before resizing and following_ is up during it, so resizeEvent does not take
    // the program's own resize for a drag by the user.
    area_ = QSize(w, h);
    following_ = true;
    resize(w, h + extraHeight());
    following_ = false;
}

int QslImageViewer::extraHeight() const
{
    return (PosLabel->isVisible() ? kLabelHeight : 0) + (ScrollBar1->isVisible() ? ScrollBar1->sizeHint().height() : 0);
}

void QslImageViewer::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A maximised window has the screen's size, whatever the picture's.
    if (picture_.isNull() || following_ || area_.isEmpty() ||
        (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
        return;
    // The user moved one side: the other follows the picture's aspect.
    const QSize now(width(), height() - extraHeight());
    if (now == area_)
        return;
    area_ = QslFollowAspect(area_, now, double(picture_.height()) / picture_.width());
    // The window is corrected when the aspect differs; following_ stops the nested event from
    // correcting once more.
    if (area_ != now) {
        following_ = true;
        resize(area_.width(), area_.height() + extraHeight());
        following_ = false;
    }
    // A JPEG decoded small for its first size is decoded again when the
    // window grows past it.
    const QString path = CurrentPath();
    // full_ wider than picture_ marks a JPEG decoded small: one of 3000 pixels held at 528 is
    // decoded again at 800 when the area grows to 800. A BMP or a pasted picture has equal widths,
    // so it does not reach the JPEG decoder.
    if (area_.width() > picture_.width() && picture_.width() < full_.width() && !path.isEmpty()) {
        try {
            picture_ = DecodeJpegFile(path, std::min(area_.width(), full_.width()),
                                      std::min(area_.height(), full_.height()), false);
        } catch (const std::exception&) {
            // The smaller picture stays, stretched.
        }
    }
}

// Equal widths mean nothing was reduced, and the picture in memory is returned. If the file can no
// longer be decoded, callers get the reduced picture instead of an error.
QImage QslImageViewer::fullPicture() const
{
    const QString path = CurrentPath();
    if (path.isEmpty() || picture_.width() >= full_.width())
        return picture_;
    try {
        return DecodeJpegFile(path, 0, 0, false);
    } catch (const std::exception&) {
        return picture_;
    }
}

// The picture is stretched to the space that is left; its proportions come from the window size
// that fitWindow and resizeEvent keep.
void QslImageViewer::paintEvent(QPaintEvent*)
{
    if (picture_.isNull())
        return;
    QPainter p(this);
    const int top = PosLabel->isVisible() ? kLabelHeight : 0;
    const int bottom = ScrollBar1->isVisible() ? ScrollBar1->height() : 0;
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRect(0, top, width(), height() - top - bottom), picture_);
}

void QslImageViewer::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Enter steps forward and wraps: with 3 entries, position 2 goes to 0. The wheel, by
        // contrast, stops at both ends.
        if (entries_.size() >= 2)
            ScrollBar1->setValue(Position() + 1 >= int(entries_.size()) ? 0 : Position() + 1);
        return;
    }
    // Other keys are answered by calling FocusInput; the key itself is not passed on. Escape is
    // left to QWidget, and so are the rest when no FocusInput is set.
    if (event->key() != Qt::Key_Escape && FocusInput) {
        FocusInput();
        return;
    }
    QWidget::keyPressEvent(event);
}

void QslImageViewer::wheelEvent(QWheelEvent* event)
{
    const int step = event->angleDelta().y() > 0 ? -1 : 1;
    ScrollBar1->setValue(std::clamp(Position() + step, 0, ScrollBar1->maximum()));
}

void QslImageViewer::contextMenuEvent(QContextMenuEvent* event)
{
    PrintPanel->hide();
    ViewPanel->hide();
    updateItems();
    PopupMenu1->exec(event->globalPos());
}

// The panels hide when the window loses activation. Their values stay in the widgets, so PrintTo
// can still read them after the print dialog has taken over.
void QslImageViewer::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ActivationChange && !isActiveWindow()) {
        PrintPanel->hide();
        ViewPanel->hide();
    }
    QWidget::changeEvent(event);
}

void QslImageViewer::OpenImageClick()
{
    const QString path = OpenFileSeam ? OpenFileSeam(QStringLiteral("JPEG画像の表示"), lastFolder_)
                                      : QFileDialog::getOpenFileName(this, QStringLiteral("JPEG画像の表示"), lastFolder_,
                                                                     QStringLiteral("JPEG画像 (*.jpg *.jpeg);;BMP画像 (*.bmp)"));
    if (!path.isEmpty())
        ShowQslImages(path, {}, 1);
}

// Differs from OpenImageClick in the flag alone, 4 instead of 1, which goes to QslImagePatterns
// with the chosen path.
void QslImageViewer::OpenFolderClick()
{
    const QString path = OpenFileSeam ? OpenFileSeam(QStringLiteral("JPEG画像の表示"), lastFolder_)
                                      : QFileDialog::getOpenFileName(this, QStringLiteral("JPEG画像の表示"), lastFolder_,
                                                                     QStringLiteral("JPEG画像 (*.jpg *.jpeg);;BMP画像 (*.bmp)"));
    if (!path.isEmpty())
        ShowQslImages(path, {}, 4);
}

void QslImageViewer::CopyClick()
{
    if (!picture_.isNull())
        QApplication::clipboard()->setImage(fullPicture());
}

// full_ is set to the picture's own size, so resizeEvent and fullPicture see nothing to decode.
// pasted_ empties CurrentPath, which keeps the file commands off the entry still selected by the
// scroll bar. The list itself stays, and the next showEntry returns to it.
void QslImageViewer::PasteClick()
{
    const QImage image = QApplication::clipboard()->image();
    if (image.isNull())
        return;
    picture_ = image.convertToFormat(QImage::Format_RGB32);
    full_ = picture_.size();
    pasted_ = true;
    updateItems();
    fitWindow();
    show();
    update();
}

void QslImageViewer::DeleteClick()
{
    const QString path = CurrentPath();
    if (path.isEmpty() || entries_.size() < 2)
        return;
    // Into the desktop's trash only; where there is none nothing is deleted.
    if (!QFile::moveToTrash(path))
        return;
    const int p = Position();
    entries_.erase(entries_.begin() + p);
    // Removing the last of 3 entries moves position 2 to 1; removing an earlier one leaves the
    // index as it was while the entry behind it changes. valueChanged cannot cover both cases, so
    // it is blocked and showEntry is called once.
    const QSignalBlocker block(ScrollBar1);
    ScrollBar1->setMaximum(int(entries_.size()) - 1);
    ScrollBar1->setValue(std::min(p, ScrollBar1->maximum()));
    updateItems();
    showEntry(Position());
}

void QslImageViewer::RenameClick()
{
    const QString path = CurrentPath();
    if (path.isEmpty() || !AskLine)
        return;
    const QFileInfo info(path);
    // The dialog gets the name without its last suffix: scan.1.jpg is offered as scan.1, and .jpg
    // is put back below, so the suffix stays the same.
    QString name = info.completeBaseName();
    const QString old = name;
    if (!AskLine(QStringLiteral("ファイル名の変更"), name) || !QslImageNameAllowed(name, old))
        return;
    const QString target =
        info.path() + QLatin1Char('/') + name + (info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix());
    // Never over another file.
    if (QFileInfo::exists(target) || !QFile::rename(path, target))
        return;
    entries_[std::size_t(Position())].Path = target;
    showEntry(Position());
}

void QslImageViewer::TimestampClick()
{
    const QString path = CurrentPath();
    if (path.isEmpty() || !AskLine)
        return;
    QString text = QslImageTimeText(QFileInfo(path).lastModified());
    QDateTime when;
    if (!AskLine(QStringLiteral("タイムスタンプの変更"), text) || !ParseQslImageTime(text, &when))
        return;
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite) || !f.setFileTime(when, QFileDevice::FileModificationTime))
        return;
    f.close();
    QslImageEntry& e = entries_[std::size_t(Position())];
    // Formed from the new time by the list's own helper, so the label is right without a new
    // listing.
    e.Date = QslImageEntryOf(path, when, true).Date;
    showEntry(Position());
}

void QslImageViewer::PrintTo(QPrinter& printer)
{
    if (picture_.isNull())
        return;
    const bool turn = Turn->isChecked();
    // Printed from the file's own pixels, not the copy reduced for the screen.
    const QImage full = fullPicture();
    const QImage image = turn ? full.transformed(QTransform().rotate(90)) : full;
    Dib dib;
    dib.Assign(image);
    const double ratio = double(picture_.height()) / picture_.width();
    // Lengths are now tenths of a millimetre. The ratio is that of the unturned picture, so a turn
    // swaps the sides below: 150 mm at a ratio of 2/3 is 1500 by 1000, and turned it covers 1000
    // across and 1500 down.
    const int width = WidthMm->value() * 10;
    const int height = int(std::lround(width * ratio));
    const int left = LeftMm->value() * 10, top = TopMm->value() * 10;
    const int right = left + (turn ? height : width), bottom = top + (turn ? width : height);
    // Page setup precedes the painter, which starts the document. Full page puts the origin at the
    // paper's corner, so the margins are counted from the edge of the sheet.
    printer.setPageOrientation(QPageLayout::Portrait);
    printer.setFullPage(true);
    QPainter painter(&printer);
    if (!painter.isActive())
        return;
    const int dx = printer.logicalDpiX(), dy = printer.logicalDpiY();
    // A QRect built from two points includes the second one, hence the - 1. At 300 dpi 1500 tenths
    // become 1500 * 100 * 300 / 25399 = 1771 pixels.
    const QRect rect(QPoint(toDevice(left, dx), toDevice(top, dy)),
                     QPoint(toDevice(right, dx) - 1, toDevice(bottom, dy) - 1));
    for (int copy = 0; copy < Copies->value(); ++copy) {
        if (copy > 0)
            printer.newPage();
        dib.Draw(painter, rect);
    }
    painter.end();
    PrintPanel->hide();
}

void QslImageViewer::storeSettings()
{
    if (!settings_)
        return;
    // The same bits the constructor reads back: reverse order together with a given width is
    // stored as 5.
    const int flags = (Reverse->isChecked() ? 1 : 0) | (NameOrder->isChecked() ? 2 : 0) | (GivenWidth->isChecked() ? 4 : 0);
    char text[96];
    std::snprintf(text, sizeof text, "%d,%d,%d,%d", x(), y(), flags, viewWidth_ < 300 ? 528 : viewWidth_);
    settings_->WriteString("View", "XY", text);
    std::snprintf(text, sizeof text, "%d,%d,%d,%d,1", LeftMm->value(), TopMm->value(), WidthMm->value(),
                  Turn->isChecked() ? 1 : 0);
    settings_->WriteString("View", "Jpg", text);
}

void QslImageViewer::closeEvent(QCloseEvent* event)
{
    ++listing_; // a listing under way ends
    storeSettings();
    QWidget::closeEvent(event);
}

} // namespace nubrix
