#pragma once
// Expansion of the texts of a QSL definition: the program's items (Rig/Ant
// columns, variables, comment, version, own callsign, bands), the QSO items,
// the length filling of ADIF lines and the QSO text of a card's QR code.
// Texts are CP932 bytes; every result holds at most 511 bytes and never
// ends in half a character.
#include "core/Helpers.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace nubrix {

struct QsoRecord;
struct RigAntRows;

inline constexpr std::size_t kQslTextMax = 511;

// What one expansion reads besides the text.
struct QslExpandContext {
    const QsoRecord* Qso = nullptr;
    int RecNo = 0;
    const RigAntRows* Rig = nullptr;
    int ForcedRigRow = 0; // #Rig# / #Rig=
    bool ConfirmRig = false; // QslC1: the operator chose the row
    bool IgnoreRigFreq = false; // QslC6
    bool Print = false;
    std::string Comment; // CoBox1
    std::string Version; // the About box's version text
    std::string OwnCallsign;
    const std::array<std::string, 20>* StrVars = nullptr; // $$A..$$T
    std::optional<SystemTime> Now; // the date of printing; the clock when empty
};

// The Rig/Ant row the program items use (0 when there is no table).
int ChooseRigAntRow(const QslExpandContext& ctx);
// Program items, then the QSO items.
std::string ExpandQslFormat(const QslExpandContext& ctx, std::string_view text);
// The QSO items of format replaced from qso; other "!" copied. now: the
// date of printing ("!Nw"), the clock when empty.
std::string PrintQslFmt(const QsoRecord& qso, int recNo, std::string_view format,
                        const std::optional<SystemTime>& now = std::nullopt);
// The forwarding callsign: the manager after "@" in the remarks for a QSL
// routed "M", else the base callsign; no trailing blanks.
std::string ForwardingCallsign(const QsoRecord& qso);
// Fills the "!Af" lengths of an ADIF line in place and drops empty fields.
void AdifFixLengths(std::string& text);
// "!!CALL_yymmdd_hhmm_freq_mode_PARTNER" of the QSO, in JST.
std::string BuildQsoQrText(const QsoRecord& qso, std::string_view callsign);
// text cut to max bytes without leaving half a character.
std::string CutText(std::string_view text, std::size_t max = kQslTextMax);

} // namespace nubrix
