// The input window's rig menu items, which the rig window (TFormAK) carries
// out: set frequency and mode, re-read, VFO, PTT.
#include "core/Nubrix_A.h"

#include "core/Log_ak.h"
#include "platform/TextCodec.h"

#include <QAction>

#include <cstdlib>

namespace nubrix {

void TForm_A::AttachRigLink()
{
    if (!IsLogWindow())
        return;
    connect(Item("RigFR"), &QAction::triggered, this, &TForm_A::RigFRClick, Qt::UniqueConnection);
    connect(Item("GetRigs"), &QAction::triggered, this, &TForm_A::GetRigsClick, Qt::UniqueConnection);
    connect(Item("VFOc"), &QAction::triggered, this, &TForm_A::VFOcClick, Qt::UniqueConnection);
    connect(Item("PTT1"), &QAction::triggered, this, &TForm_A::PTT1Click, Qt::UniqueConnection);
    const bool ports = FormAK && FormAK->PortsOpened();
    for (const char* n : {"GetRigs", "RigFR", "VFOc", "PTT1"})
        Item(n)->setEnabled(ports);
}

void TForm_A::RigFRClick()
{
    if (!FormAK || RigCode == 1)
        return;
    std::string freq = toCp932(FreqEd->text().trimmed());
    if (TransverterOffset != 0) {
        // Freq shows the rig's frequency plus the offset.
        const auto point = freq.find('.');
        const long mhz = std::strtol(freq.c_str(), nullptr, 10) - TransverterOffset;
        freq = std::to_string(mhz) + (point == std::string::npos ? std::string(".000") : freq.substr(point));
    }
    if (!EnvSettings.RigComUse[0]) {
        const std::string mode = toCp932(ModeEd->text().trimmed());
        if (mode != LastRigModeSent) {
            FormAK->SetRigMode(mode, freq, *this);
            LastRigModeSent = mode;
        }
    }
    FormAK->SetRigFrequency(freq, *this);
}

void TForm_A::GetRigsClick()
{
    if (FormAK && RigCode != 1)
        FormAK->StartRigQuery(*this, true);
}

void TForm_A::VFOcClick()
{
    if (FormAK && RigCode != 1)
        FormAK->SwitchRigVfo(*this);
}

void TForm_A::PTT1Click()
{
    if (FormAK)
        FormAK->SetRigPtt(*this, 3);
}

} // namespace nubrix
