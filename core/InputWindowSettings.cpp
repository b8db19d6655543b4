#include "core/InputWindowSettings.h"

#include <cstdlib>

namespace nubrix {

namespace {

// Stands for a key that is not there (IniAccess has no test of its own).
const std::string kAbsent = "\x01";

} // namespace

void ParseFontText(const std::string& text, StoredFont& font)
{
    const char* c = text.c_str();
    int* ints[] = {&font.Size, nullptr, &font.Style, &font.Charset};
    for (int i = 0; i < 4 && *c; ++i) {
        char* end = nullptr;
        const long v = std::strtol(c, &end, 10);
        if (end != c) {
            if (i == 1)
                font.Colour = static_cast<std::int32_t>(v);
            else
                *ints[i] = static_cast<int>(v);
        }
        c = end;
        while (*c && *c != ',')
            ++c;
        if (*c == ',')
            ++c;
    }
}

InputWindowSettings ReadInputWindowSettings(IniAccess& in, const std::string& sec, int index)
{
    InputWindowSettings s;
    const int ime = in.ReadInteger(sec, "IME_Open", 7);
    for (int i = 0; i < 5; ++i)
        s.ImeOpen[static_cast<std::size_t>(i)] = (ime >> i) & 1;
    s.TransverterOffset = in.ReadInteger(sec, "TRV", 0);
    s.PollInterval = in.ReadInteger(sec, "TCOM", 0) * 100;
    s.FormColor = in.ReadInteger(sec, "FormColor", kColorBtnFace);
    s.HighlightColour = in.ReadInteger(sec, "BtnColor", 255);
    s.EditColor = in.ReadInteger(sec, "EditColor", static_cast<std::int32_t>(0x80000005));
    const int utc = in.ReadInteger(sec, "UTC", 1);
    s.TimeZoneRule = utc & 3;
    s.KeepRemarks = {(utc & 4) != 0, (utc & 8) != 0};
    s.EnterStops.fill(true);
    const int rmk = in.ReadInteger(sec, "GetRmk", 192);
    for (int i = 0; i < 10; ++i)
        s.ListOptions[static_cast<std::size_t>(i)] = (rmk >> i) & 1;
    s.ListOptions[3] = false;

    if (index < 6) {
        if (s.KeepRemarks[0])
            s.Remarks1 = in.ReadString(sec, "Remarks1", "");
        if (s.KeepRemarks[1])
            s.Remarks2 = in.ReadString(sec, "Remarks2", "");
        const int stops = in.ReadInteger(sec, "InputField", 7806);
        for (int item = 2; item <= 14; ++item)
            s.EnterStops[static_cast<std::size_t>(item)] = (stops >> (item - 2)) & 1;
        s.HisRST = in.ReadString(sec, "HisRST", "59");
        s.MyRST = in.ReadString(sec, "MyRST", "59");
        s.Freq = in.ReadString(sec, "Freq", "50");
        s.Mode = in.ReadString(sec, "Mode", "SSB");
        s.QSL = in.ReadString(sec, "QSL", "J");
        s.LookupOrder = in.ReadInteger(sec, "Hitf", 0);
        if (s.LookupOrder < 0 || s.LookupOrder > 2)
            s.LookupOrder = 0;
        s.RigCode = in.ReadInteger(sec, "Rig", 1);
        s.RigMemo = in.ReadString(sec, "Rigs", "");
        s.RigFlags = in.ReadInteger(sec, "Trans", 1) & 0xFF;
        s.PTT = in.ReadString(sec, "PTT", "");
    }

    const std::string size = in.ReadString(sec, "FontSize", "14");
    if (!size.empty()) {
        StoredFont f;
        f.Name = in.ReadString(sec, "FontName", kDefaultInputFontName);
        ParseFontText(size, f);
        s.WindowFont = f;
    }
    const std::string cSize = in.ReadString(sec, "cFontSize", kAbsent);
    if (cSize != kAbsent) {
        StoredFont f;
        f.Name = in.ReadString(sec, "cFontName", kDefaultInputFontName);
        ParseFontText(cSize, f);
        s.CallFont = f;
    }
    const std::string dSize = in.ReadString(sec, "dFontSize", kAbsent);
    if (dSize != kAbsent) {
        StoredFont f;
        f.Name = in.ReadString(sec, "dFontName", kDefaultInputFontName);
        ParseFontText(dSize, f);
        s.DateFont = f;
    }
    s.FreqBoxIndex = in.ReadInteger(sec, "FreqBox", 0);
    s.ModeBoxIndex = in.ReadInteger(sec, "ModeBox", 0);
    s.RmksBoxIndex = in.ReadInteger(sec, "RmksBox", 0);
    return s;
}

} // namespace nubrix
