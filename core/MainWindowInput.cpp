// The main window's side of the input windows: making them at the start,
// showing LOG A-F and the edit window, closing them at the end.
#include "core/MainWindow.h"
#include "core/InputWindow.h"
#include "core/ByteLimitedEdit.h"

#include "engine/Nubrix50.h"
#include "platform/MessageBox.h"

#include <QAction>
#include <QCheckBox>
#include <QKeySequence>
#include <QPushButton>
#include <QEventLoop>
#include <QLabel>
#include <QScrollBar>

namespace nubrix {

// Makes the input windows that the settings enable, keeps them in the shared InputWindows array,
// and shows or closes them on request. Creation needs InputIni and MainAccess to be set first. A
// window that is switched off leaves its slot null, so the methods test a slot before they use it.
// A double click in the grid reads the record into LOG, notes its number in the edit window and
// then fills that window from LOG.Qso. Releasing deletes the windows and empties the slots.
void MainWindow::CreateInputWindows()
{
    if (!InputIni || !MainAccess)
        return;
    if (!InputAccess)
        InputAccess = std::make_unique<SettingsStoreAccess>(*InputIni);
    for (int i = 0; i <= kEditWindowNo; ++i) {
        auto& slot = InputWindows[static_cast<std::size_t>(i)];
        // A filled slot is kept, so a second call adds just the windows that are enabled but still
        // absent.
        if (slot || !TheEnvSettings.InChk[static_cast<std::size_t>(i)])
            continue;
        slot = new InputWindow(i, *InputAccess, *MainAccess, this);
    }
    // From here on the general input window is turned into the record editor; with that window
    // switched off there is nothing to adapt.
    InputWindow* w = InputWindows[kEditWindowNo];
    if (!w)
        return;
    QAction* del = w->Item("KK2");
    del->setText(QStringLiteral("QSOデータの削除"));
    del->setShortcut(QKeySequence());
    w->Qbtn[16]->setText(QStringLiteral("L&ist"));
    w->Qbtn[16]->setToolTip(QStringLiteral("[Home]キーと同じ"));
    w->Item("Wc1")->setEnabled(false);
    w->Item("Wc1")->setVisible(false);
    w->Qbtn[15]->setEnabled(false);
    w->Qbtn[15]->hide();
    w->ScrBar1->setEnabled(true);
    w->ScrBar1->show();
    w->CallsEd->setToolTip(QStringLiteral("DX局は、Shift＋Enterキーでエンティティ確定"));
    w->setProperty("HelpContext", 52);
    w->DateEd->setToolTip(QStringLiteral("↓または[Shift]+↓キーで UTC<=>JST変換"));
    w->TimeEd->setToolTip(w->DateEd->toolTip());
    w->DxChk->setText(QStringLiteral("DX"));
}

void MainWindow::CloseInputWindows()
{
    for (int i = kEditWindowNo; i >= 0; --i)
        if (InputWindow* w = InputWindows[static_cast<std::size_t>(i)])
            w->close();
}

void MainWindow::ReleaseInputWindows()
{
    // Windows 6 down to 0; the compound search releases its own.
    for (int i = kEditWindowNo; i >= 0; --i) {
        delete InputWindows[static_cast<std::size_t>(i)];
        InputWindows[static_cast<std::size_t>(i)] = nullptr;
    }
}

bool MainWindow::InputWindowsCloseQuery()
{
    // An exit the program itself has asked for goes through without the question about unfinished
    // entries.
    if (ExitRequested)
        return true;
    for (int i = 0; i < kLogWindows; ++i) {
        InputWindow* w = InputWindows[static_cast<std::size_t>(i)];
        if (!w || !TheEnvSettings.InChk[static_cast<std::size_t>(i)] || w->Idle)
            continue;
        const QString text =
            QStringLiteral("LOG-[%1]に編集中のデータがあります。\n\n終了しますか？").arg(QChar('A' + i));
        if (hhMessageBox(text, QString::fromLatin1(kProductTitle), MB_YESNO | MB_ICONQUESTION) != IDYES) {
            w->show();
            w->raise();
            w->activateWindow();
            return false;
        }
        return true;
    }
    return true;
}

void MainWindow::LOG_AClick(int index)
{
    if (index < 0 || index >= kLogWindows)
        return;
    if (InputWindow* w = InputWindows[static_cast<std::size_t>(index)]) {
        w->show();
        w->raise();
        w->activateWindow();
    }
}

void MainWindow::ShowEditWindow(bool modal)
{
    InputWindow* w = InputWindows[kEditWindowNo];
    if (!w)
        return;
    // The fields come from the record buffer, so the wanted record must have been read into LOG
    // before this call.
    w->LoadFromRecord(LOG.Qso);
    // With EditRecordNo 12 and LOG standing on record 12, ShownRecordNo becomes 12; with LOG on
    // 13, or EditRecordNo 0, it becomes 0.
    w->RecordLoaded = w->EditRecordNo > 0 && w->EditRecordNo == LOG.CurRecNo();
    w->ShownRecordNo = w->RecordLoaded ? w->EditRecordNo : 0;
    w->Inslbl->hide();
    if (!modal) {
        w->show();
        w->raise();
        w->activateWindow();
        return;
    }
    EditWindowModal = 1;
    w->setWindowTitle(QStringLiteral("データの表示＆修正（Escキーで戻る）"));
    w->setWindowModality(Qt::ApplicationModal);
    w->show();
    // The local loop holds this call until the window reports Closed, while events are still
    // handled.
    QEventLoop loop;
    connect(w, &InputWindow::Closed, &loop, &QEventLoop::quit);
    connect(w, &QObject::destroyed, &loop, &QEventLoop::quit);
    loop.exec();
    w->setWindowModality(Qt::NonModal);
    EditWindowModal = 0;
}

void MainWindow::VwrGrid1DblClick(int recordNo, int column)
{
    // A recordNo of zero or less stands for the record LOG is on.
    const int n = recordNo > 0 ? recordNo : LOG.CurRecNo();
    if (n <= 0 || ZVK_read(&LOG, n, 3) != 0)
        return;
    InputWindow* w = InputWindows[kEditWindowNo];
    if (w) {
        w->EditRecordNo = n;
        w->EditSource = 24;
    }
    if (column == 10) {
        // The block is -999 followed by items 1 to 14, each after a line break. If it cannot be
        // sent, the edit window opens as for the other columns.
        std::string block = "-999";
        LOG.PointFields();
        for (int i = 1; i <= 14; ++i)
            block += "\r\n" + ItemText(LOG.Qso, i);
        if (SendToCompanion(block)) {
            if (centralWidget())
                centralWidget()->update();
            return;
        }
    }
    ShowEditWindow(false);
}

} // namespace nubrix
