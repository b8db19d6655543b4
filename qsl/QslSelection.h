#pragma once
// Which QSOs of a print work table get a card: the QSL-state test, the card
// filter (DX choice, league member check, substring search) and the
// compaction of the table with the grouping of several QSOs per card.
// No widget: the print window passes its controls' values in QslSelectOptions.
#include "qsl/QslLang.h"

#include <QStringList>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace nubrix {

struct QsoRecord;

// Combo3's items.
enum QslFilterField : int {
    kFilterNone = 0,
    kFilterVia,
    kFilterToRadio,
    kFilterFreq,
    kFilterMode,
    kFilterName,
    kFilterQth,
    kFilterRemarks
};

struct QslSelectOptions {
    std::string NoQsl; // Edit4: via characters never printed
    std::string SentAlso; // Edit5's first three characters
    bool QslC2 = false, QslC3 = false, QslC4 = false, QslC7 = false, QslC8 = false, QslC10 = false;
    int DxChoice = 0; // DxCmb2: 0 both, 1 DX only, 2 domestic only
    int Field = kFilterNone; // Combo3
    int AdifMode = 0;
    char NonRcv = 'N';
    bool MemberCheck = false; // CheckJ
    std::string Prefixes; // the domestic prefix list
};

// The member list: line 0 the data version, the keys ("CALL," members,
// "CALL-" members without forwarding) sorted after it. It is used only when
// it holds more than 9,999 lines.
bool MemberListUsable(const QStringList& members);
bool MemberListHas(const QStringList& members, std::string_view key);

bool IsQslStateWanted(const QsoRecord& qso, const QslSelectOptions& o);

// 0 skip, 1 print, 2 print (exclusion search), 4 print (search matched). A
// domestic non-member (member check on, list usable, not #Adif) is skipped
// and its line added to exclusion.
int FilterQslCard(const QsoRecord& qso, int recNo, std::string_view stationKey, std::string_view filterText,
                  const QslSelectOptions& o, const QStringList& members, std::vector<std::string>* exclusion);

// Keeps the entries a card is wanted for, in order. wanted reads the
// entry's QSO: -1 when it cannot be read (the entries from there on stay as
// they are), 0 drop, 1 keep. maxCall >= 2 keeps only QSOs that share their
// station key with a neighbour, a station's lone remainder dropped.
void CompactWorkTable(std::vector<QslWorkEntry>& table, const std::function<int(const QslWorkEntry&)>& wanted,
                      int maxCall);

// The compaction of a start: an entry stays when its QSO's state is wanted
// and, in a continuous run (QslC2), the card filter passes (non-members go
// to exclusion). The QSOs are read in record order, not print order.
void SelectWorkTable(LogBlock& log, std::vector<QslWorkEntry>& table, const QslSelectOptions& o,
                     std::string_view filterText, const QStringList& members, std::vector<std::string>* exclusion,
                     int maxCall);

// The work table of a start over records from..to in the order of kind
// (JARL_sort's kinds), then SelectWorkTable. Only records whose QSL state is
// wanted (three bytes read each) are sorted. The engine's result (0 = made).
int MakeWorkTable(LogBlock& log, int from, int to, int kind, const std::string& prefixes, const QslSelectOptions& o,
                  std::string_view filterText, const QStringList& members, std::vector<std::string>* exclusion,
                  int maxCall, std::vector<QslWorkEntry>& table);

// The engine's work table (30-byte entries up to the end entry) as entries.
std::vector<QslWorkEntry> WorkEntriesOf(const std::vector<std::uint8_t>& table);

} // namespace nubrix
