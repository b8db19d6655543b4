#pragma once
// What the rig link needs of an input window: its rig settings as plain
// values and two edit fields to write to. The input window implements it;
// rig/ never sees the window itself.
#include <string>

namespace nubrix {

class RigTarget {
public:
    virtual ~RigTarget() = default;

    // Which rig and port serve the window: 1 none; 0x00..0xFF CI-V
    // connection 1 (the rig's address, 0 = any); 0x100 + address CI-V
    // connection 2; 0x1001/0x1002 Kenwood text on port 2/3; 0x2001 FT-847,
    // 0x2002 FT-920, 0x2004 FT-1000MP; 0x4001 JST-245.
    int RigCode = 1;
    // 0x01/0x08/0x10 fetch (cut, rounded, all digits), 0x04 extended,
    // 0x40/0x20 FT-2000 class VFO-A/B, 0x100/0x200 PTT on RTS/DTR.
    int RigFlags = 1;
    int TransverterOffset = 0; // MHz added to what the rig reports
    int PollInterval = 0; // ms, 0 = no polling
    struct {
        std::string Freq; // as the rig reported it (at most 23 bytes)
        std::string Mode; // at most 19 bytes
    } LastRigText;
    unsigned char FreqChanged = 0; // the operator edited Freq since the last report
    unsigned char Idle = 0; // cleared and the callsign not yet confirmed
    unsigned char CivFilter = 0; // filter 1..3 of the last CI-V CW mode report

    // The window's Freq and Mode edits, as CP932 bytes.
    virtual void SetFreqEdText(const std::string& text) = 0;
    virtual void SetModeEdText(const std::string& text) = 0;
};

} // namespace nubrix
