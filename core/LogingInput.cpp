// The main window's side of the input windows: making them at the start,
// showing LOG A-F and the edit window, closing them at the end.
#include "core/Loging.h"
#include "core/Nubrix_A.h"

#include "engine/Nubrix50.h"

#include <QAction>
#include <QEventLoop>
#include <QLabel>
#include <QScrollBar>

namespace nubrix {

void TZvkin::CreateInputWindows() {}

// Leaves the slots filled; ReleaseInputWindows is what empties them.
void TZvkin::CloseInputWindows()
{
    for (int i = kEditWindowNo; i >= 0; --i)
        if (TForm_A* w = InputWindows[static_cast<std::size_t>(i)])
            w->close();
}

void TZvkin::ReleaseInputWindows()
{
    for (int i = kEditWindowNo; i >= 0; --i) {
        delete InputWindows[static_cast<std::size_t>(i)];
        // LOG_AClick and ShowEditWindow test the slot for null, so a deleted window must not stay
        // in it.
        InputWindows[static_cast<std::size_t>(i)] = nullptr;
    }
}

bool TZvkin::InputWindowsCloseQuery() { return true; }

void TZvkin::LOG_AClick(int index)
{
    if (index < 0 || index >= kLogWindows)
        return;
    if (TForm_A* w = InputWindows[static_cast<std::size_t>(index)]) {
        w->show();
        w->raise();
        w->activateWindow();
    }
}

// Fills the window from LOG.Qso, so the caller must have read the wanted record into it first. A
// modal call returns after the window is closed, a plain one at once.
void TZvkin::ShowEditWindow(bool modal)
{
    TForm_A* w = InputWindows[kEditWindowNo];
    if (!w)
        return;
    w->LoadFromRecord(LOG.Qso);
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
    // The local loop holds this call while events are still handled, and EditWindowModal stays 1
    // for that time.
    QEventLoop loop;
    connect(w, &TForm_A::Closed, &loop, &QEventLoop::quit);
    connect(w, &QObject::destroyed, &loop, &QEventLoop::quit);
    loop.exec();
    w->setWindowModality(Qt::NonModal);
    EditWindowModal = 0;
}

// A record number of 0 or less means the log's current record. The read comes before
// ShowEditWindow, which loads what was read; if it fails, no window opens.
void TZvkin::VwrGrid1DblClick(int recordNo, int column)
{
    (void)column;
    const int n = recordNo > 0 ? recordNo : LOG.CurRecNo();
    if (n <= 0 || ZVK_read(&LOG, n, 3) != 0)
        return;
    if (TForm_A* w = InputWindows[kEditWindowNo]) {
        w->EditRecordNo = n;
        w->EditSource = 24;
    }
    ShowEditWindow(false);
}

bool TZvkin::SendToCompanion(const std::string& text)
{
    (void)text;
    return false;
}

} // namespace nubrix
