#pragma once
// QslImageViewer: shows the scanned QSL cards of a station one at a time,
// with a scroll bar over all pictures found; prints, copies and pastes them,
// and renames, re-dates, deletes or opens the picture files.
#include "qsl/QslImageList.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QScrollBar;
class QSpinBox;
class QPrinter;

namespace nubrix {

class IniAccess;

class QslImageViewer : public QWidget {
    Q_OBJECT
public:
    // settings: the main store (section "View").
    explicit QslImageViewer(IniAccess* settings, QWidget* parent = nullptr);
    ~QslImageViewer() override;

    // Lists and shows the pictures; the number found, -1 when nothing was
    // searched. A newer call ends a listing still under way.
    int ShowQslImages(const QString& pattern1, const QString& pattern2, int flags);
    // The open dialog, then the chosen file alone.
    void OpenImageClick();
    void OpenFolderClick();

    void CopyClick();
    void PasteClick();
    void DeleteClick();
    void RenameClick();
    void TimestampClick();
    // Prints the picture on printer as the print panel says.
    void PrintTo(QPrinter& printer);

    const std::vector<QslImageEntry>& Entries() const { return entries_; }
    int Position() const;
    const QImage& Picture() const { return picture_; }
    QString CurrentPath() const;

    QScrollBar* ScrollBar1 = nullptr;
    QLabel* PosLabel = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction *NameOrder = nullptr, *Reverse = nullptr, *DeleteItem = nullptr, *RenameItem = nullptr,
            *TimeItem = nullptr;
    // Print panel.
    QWidget* PrintPanel = nullptr;
    QSpinBox *LeftMm = nullptr, *TopMm = nullptr, *WidthMm = nullptr, *Copies = nullptr;
    QCheckBox* Turn = nullptr;
    // Display panel.
    QWidget* ViewPanel = nullptr;
    QCheckBox* GivenWidth = nullptr;
    QSpinBox* ViewWidth = nullptr;

    // Tests answer the dialogs here.
    static inline std::function<QString(const QString& caption, const QString& dir)> OpenFileSeam;
    // The line-input dialog: false when cancelled; text in and out.
    std::function<bool(const QString& caption, QString& text)> AskLine;
    // Brings the active input window to the front (any key but Enter).
    std::function<void()> FocusInput;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void showEntry(int position);
    void fitWindow();
    // The label's and the scroll bar's height while they show.
    int extraHeight() const;
    // The picture at the file's full size: a JPEG shown small is decoded small.
    QImage fullPicture() const;
    void updateItems();
    void storeSettings();

    IniAccess* settings_;
    std::vector<QslImageEntry> entries_;
    QImage picture_;
    QSize full_; // the file's picture size
    bool pasted_ = false;
    int listing_ = 0; // generation of the newest listing
    int viewWidth_ = 528;
    QString lastFolder_;
    QSize area_; // the picture's area as last set, to tell which side the user moved
    bool following_ = false;
};

} // namespace nubrix
