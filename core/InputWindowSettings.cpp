/*
 * Moves the settings of one input window between its section of the input store and an
 * InputWindowSettings, and converts the packed values inside it: flag words, font texts and rig
 * codes. The reader and the writer mirror each other bit by bit, so a bit position, default or
 * unit changed on one side has to change on the other. The writer checks no ranges itself, so
 * CheckInputWindowSave has to pass first. The rig functions are pure conversions between the
 * dialog's buttons and boxes and the stored numbers.
 */
#include "core/InputWindowSettings.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace nubrix {

namespace {

// Stands for a key that is not there (IniAccess has no test of its own).
const std::string kAbsent = "\x01";

} // namespace

// Takes up to four numbers by position, so an empty piece keeps its default without shifting the
// rest: "12,,3" gives size 12, style 3 (bold and italic) and leaves colour and charset alone.
void ParseFontText(const std::string& text, StoredFont& font)
{
    const char* c = text.c_str();
    // Colour is an int32_t and not an int field of this table, so its slot is null and index 1 has
    // to take its own branch below.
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
        // Skips whatever strtol left before the comma, so "12pt,255" still yields colour 255.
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
    // Bit i belongs to ImeOpen[i]; the default 7 switches on the first three of the five.
    for (int i = 0; i < 5; ++i)
        s.ImeOpen[static_cast<std::size_t>(i)] = (ime >> i) & 1;
    s.TransverterOffset = in.ReadInteger(sec, "TRV", 0);
    // Outside 0-600 the interval would overflow or go negative: no polling.
    const int tcom = in.ReadInteger(sec, "TCOM", 0);
    // The store counts in steps of 100 ms: TCOM 5 becomes 500, and the writer divides by 100
    // again.
    s.PollInterval = tcom >= 0 && tcom <= 600 ? tcom * 100 : 0;
    s.FormColor = in.ReadInteger(sec, "FormColor", kColorBtnFace);
    s.HighlightColour = in.ReadInteger(sec, "BtnColor", 255);
    s.EditColor = in.ReadInteger(sec, "EditColor", static_cast<std::int32_t>(0x80000005));
    const int utc = in.ReadInteger(sec, "UTC", 1);
    // One number holds three settings: the low two bits are the rule, 4 and 8 the two remarks. A
    // stored 13 (1 + 4 + 8) gives rule 1 with both remarks kept.
    s.TimeZoneRule = utc & 3;
    s.KeepRemarks = {(utc & 4) != 0, (utc & 8) != 0};
    s.EnterStops.fill(true);
    const int rmk = in.ReadInteger(sec, "GetRmk", 192);
    for (int i = 0; i < 10; ++i)
        s.ListOptions[static_cast<std::size_t>(i)] = (rmk >> i) & 1;
    // Option 3 is off whatever the store says, and the writer leaves its bit out too.
    s.ListOptions[3] = false;

    if (index < 6) {
        if (s.KeepRemarks[0])
            s.Remarks1 = in.ReadString(sec, "Remarks1", "");
        if (s.KeepRemarks[1])
            s.Remarks2 = in.ReadString(sec, "Remarks2", "");
        // Bit 0 stands for item 2, so item 1 keeps the stop set by fill above. The default 7806
        // has bits 0, 7 and 8 clear, which turns the stops of items 2, 9 and 10 off.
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
        // Only the low byte is stored; the 0x300 bits that RigFlagsOf preserves do not come from
        // here.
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
    // Tested against the marker and not for emptiness: a key that is missing leaves CallFont
    // unset, so the callsign edit follows the window font.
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

namespace {

constexpr int kRigCodes[kRigButtons] = {1, 0, 0x100, 0x1001, 0x1002, 0x2001, 0x2002, 0x2004, 0x4001};

int civHexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return c == ' ' ? 0 : -1;
}

// The address's value 0x00-0xFF, or -1 when it is no hex text of two digits.
int civValue(const std::string& address)
{
    // Two digits at most keep the value within 0xFF, so adding it to a CI-V code cannot spill into
    // the 0x100 bit that marks connection 2. Empty text passes and counts as 0.
    if (address.size() > 2)
        return -1;
    int v = 0;
    for (const char c : address) {
        const int d = civHexDigit(c);
        if (d < 0)
            return -1;
        v = v * 16 + d;
    }
    return v;
}

std::string storedFontText(const StoredFont& f, bool charset)
{
    // Colour is written signed: 0x80000005 becomes -2147483643, which still fits a 32-bit long
    // when ParseFontText reads it back.
    std::string t = std::to_string(f.Size) + "," + std::to_string(f.Colour) + "," + std::to_string(f.Style);
    if (charset)
        t += "," + std::to_string(f.Charset);
    return t;
}

} // namespace

int RigCodeOf(int button, const std::string& address)
{
    if (button < 0 || button >= kRigButtons)
        return 1;
    // The CI-V codes carry the address in their low byte: button 2 with "A4" gives 0x100 + 0xA4 =
    // 0x1A4. Text that is no hex address counts as 00 here, which is why CheckInputWindowSave
    // refuses it beforehand.
    if (button == 1 || button == 2)
        return kRigCodes[button] + std::max(0, civValue(address));
    return kRigCodes[button];
}

int RigButtonOf(int rigCode)
{
    // The fixed codes are compared whole before the 0x100 bit is looked at; 0x1001 has that bit
    // clear and would otherwise come out as CI-V button 1.
    for (int b = 3; b < kRigButtons; ++b)
        if (rigCode == kRigCodes[b])
            return b;
    if (rigCode == 1)
        return 0;
    return (rigCode & 0x100) ? 2 : 1;
}

std::string CivAddressOf(int rigCode)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02X", rigCode & 0xFF);
    return buf;
}

int RigFlagsOf(int oldFlags, int fetchIndex, bool extended, int ft2000, bool ft2000Enabled)
{
    static const int fetch[4] = {0, 0x01, 0x08, 0x10};
    // Everything but 0x300 is rebuilt from the arguments. Old flags 0x101 with fetch index 2,
    // extended on and FT-2000 checked give 0x100 + 0x08 + 0x04 + 0x40 = 0x14C. The clamp turns a
    // combo index of -1 into 0.
    int f = (oldFlags & 0x300) | fetch[std::clamp(fetchIndex, 0, 3)];
    if (extended)
        f |= 0x04;
    if (ft2000Enabled && ft2000 == 1)
        f |= 0x40;
    else if (ft2000Enabled && ft2000 == 2)
        f |= 0x20;
    return f;
}

int FetchIndexOf(int rigFlags)
{
    // If several fetch bits are set, the lowest one decides.
    if (rigFlags & 0x01)
        return 1;
    if (rigFlags & 0x08)
        return 2;
    if (rigFlags & 0x10)
        return 3;
    return 0;
}

std::optional<QString> CheckInputWindowSave(const InputWindowSettings& s, const std::string& civAddress)
{
    const auto range = [](const char* field, int lo, int hi) {
        return QStringLiteral("%1は %2～%3 の範囲で指定してください。").arg(QString::fromUtf8(field)).arg(lo).arg(hi);
    };
    if (s.TransverterOffset < -99999 || s.TransverterOffset > 99999)
        return range("トランスバーターのオフセット(MHz)", -99999, 99999);
    // The field holds milliseconds while the message names the stored unit, so 60000 here is the
    // 600 shown to the user.
    if (s.PollInterval < 0 || s.PollInterval > 60000)
        return range("リグの読込間隔(×100ms)", 0, 600);
    if (civValue(civAddress) < 0)
        return QStringLiteral("CI-Vアドレスは 00～FF の範囲で指定してください。");
    // Fonts that are not set are skipped. FontOf clamps to the same 6 to 72, so a size accepted
    // here is drawn as entered.
    for (const auto* f : {&s.WindowFont, &s.CallFont, &s.DateFont})
        if (*f && ((*f)->Size < 6 || (*f)->Size > 72))
            return range("フォントサイズ", 6, 72);
    return std::nullopt;
}

void WriteInputWindowSettings(IniAccess& in, const std::string& sec, int index, const InputWindowSettings& s,
                              int fontChanges)
{
    const auto put = [&](const char* key, int v) { in.WriteString(sec, key, std::to_string(v)); };
    int ime = 0;
    for (int i = 0; i < 5; ++i)
        if (s.ImeOpen[static_cast<std::size_t>(i)])
            ime |= 1 << i;
    put("IME_Open", ime);
    if (index < 6) {
        int stops = 0;
        for (int item = 2; item <= 14; ++item)
            if (s.EnterStops[static_cast<std::size_t>(item)])
                stops |= 1 << (item - 2);
        put("InputField", stops);
        put("Rig", s.RigCode);
        // Code 1 means no rig, so the memo text is blanked with it.
        in.WriteString(sec, "Rigs", s.RigCode == 1 ? std::string() : s.RigMemo);
        put("Trans", s.RigFlags & 0xFF);
    }
    int rmk = 0;
    for (int i = 0; i < 10; ++i)
        if (i != 3 && s.ListOptions[static_cast<std::size_t>(i)])
            rmk |= 1 << i;
    put("GetRmk", rmk);
    put("FormColor", s.FormColor);
    put("BtnColor", s.HighlightColour);
    put("UTC", (s.TimeZoneRule & 3) | (s.KeepRemarks[0] ? 4 : 0) | (s.KeepRemarks[1] ? 8 : 0));
    put("Hitf", s.LookupOrder);
    put("TRV", s.TransverterOffset);
    put("TCOM", s.PollInterval / 100);
    if ((fontChanges & kFontWindow) && s.WindowFont) {
        in.WriteString(sec, "FontName", s.WindowFont->Name);
        in.WriteString(sec, "FontSize", storedFontText(*s.WindowFont, false));
        // Without these keys the reader leaves both fonts unset and the window font applies to all
        // items. The removal has to come before the two blocks below, or it would wipe a callsign
        // or date font changed in the same save.
        for (const char* key : {"cFontName", "cFontSize", "dFontName", "dFontSize"})
            in.WriteOrDelete(sec, key, "");
    }
    if ((fontChanges & kFontCall) && s.CallFont) {
        in.WriteString(sec, "cFontName", s.CallFont->Name);
        in.WriteString(sec, "cFontSize", storedFontText(*s.CallFont, true));
    }
    if ((fontChanges & kFontDate) && s.DateFont) {
        in.WriteString(sec, "dFontName", s.DateFont->Name);
        in.WriteString(sec, "dFontSize", storedFontText(*s.DateFont, true));
    }
    put("EditColor", s.EditColor);
}

} // namespace nubrix
