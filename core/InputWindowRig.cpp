// The input window's rig menu items, which the rig window (InputSettingsDialog) carries
// out: set frequency and mode, re-read, VFO, PTT.
#include "core/InputWindow.h"

#include "core/ByteLimitedEdit.h"
#include "core/InputCommandRules.h"
#include "core/InputSettingsDialog.h"
#include "platform/MessageBox.h"
#include "platform/TextCodec.h"

#include <QAction>

namespace nubrix {

// Can be called again whenever the ports change: the slots are member functions, so
// Qt::UniqueConnection drops repeated connections and only the enabled states are renewed.
void InputWindow::AttachRigLink()
{
    if (!IsLogWindow())
        return;
    connect(Item("RigFR"), &QAction::triggered, this, &InputWindow::RigFRClick, Qt::UniqueConnection);
    connect(Item("GetRigs"), &QAction::triggered, this, &InputWindow::GetRigsClick, Qt::UniqueConnection);
    connect(Item("VFOc"), &QAction::triggered, this, &InputWindow::VFOcClick, Qt::UniqueConnection);
    connect(Item("PTT1"), &QAction::triggered, this, &InputWindow::PTT1Click, Qt::UniqueConnection);
    // Without a rig window the ports count as closed, and all four items go grey.
    const bool ports = TheInputSettingsDialog && TheInputSettingsDialog->PortsOpened();
    for (const char* n : {"GetRigs", "RigFR", "VFOc", "PTT1"})
        Item(n)->setEnabled(ports);
    // Must follow the loop, which would otherwise enable PTT again for a refused port.
    if (RefusedPttPort)
        Item("PTT1")->setEnabled(false);
}

void InputWindow::RigFRClick()
{
    if (!TheInputSettingsDialog || RigCode == 1)
        return;
    // Freq shows the rig's frequency plus the transverter offset.
    const auto sent = RigFrequencyText(FreqEd->text(), TransverterOffset);
    // Text that gives no frequency ends the command before anything is sent, so the rig does not
    // change mode alone.
    if (!sent) {
        hhMessageBox(QStringLiteral("リグに設定できる周波数ではありません：%1").arg(FreqEd->text().trimmed()), Title,
                     MB_ICONWARNING);
        return;
    }
    const std::string& freq = *sent;
    if (!TheEnvSettings.RigComUse[0]) {
        const std::string mode = toCp932(ModeEd->text().trimmed());
        // The mode goes out only when it differs from the last one sent from here, and before the
        // frequency; the frequency itself is sent on every click.
        if (mode != LastRigModeSent) {
            TheInputSettingsDialog->SetRigMode(mode, freq, *this);
            LastRigModeSent = mode;
        }
    }
    TheInputSettingsDialog->SetRigFrequency(freq, *this);
}

void InputWindow::GetRigsClick()
{
    if (TheInputSettingsDialog && RigCode != 1)
        TheInputSettingsDialog->StartRigQuery(*this, true);
}

void InputWindow::VFOcClick()
{
    if (TheInputSettingsDialog && RigCode != 1)
        TheInputSettingsDialog->SwitchRigVfo(*this);
}

void InputWindow::PTT1Click()
{
    if (TheInputSettingsDialog)
        TheInputSettingsDialog->SetRigPtt(*this, 3);
}

} // namespace nubrix
