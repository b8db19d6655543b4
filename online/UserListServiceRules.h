#pragma once
// The user-list service's rules without a window: version dates, the
// server's answers, form bodies and the checks on the own entry. Texts are
// CP932 bytes (answers already converted from EUC-JP).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nubrix {

// year × 1000 + month × 31 + day of the three numbers read in turn.
int ListDateValue(std::string_view dateText);
// The 10 characters from the first "20" of a version page (main) or from
// the first "20" after "NUBRIX_" (mirror); none when not found.
std::optional<std::string> PageDateText(std::string_view page, bool mirror);

struct VersionCheck {
    bool Newer = false;
    std::string StatusText;
};
// currentTitle: the open list's version text (empty when none is open).
VersionCheck CheckListVersion(std::string_view currentTitle, std::string_view newDate);

struct DownloadAnswer {
    enum Kind { Nothing, Message, Path, NoPath } kind = Nothing;
    std::string Text; // the message, or the directory path
};
DownloadAnswer ParseDownloadAnswer(std::string_view answer);
// The file URL cut right after the first directory below the host.
std::string LoginCheckUrl(std::string_view fileUrl);

// Deletes from the first "<" to the first ">" while both exist.
std::string StripTags(std::string_view text);

struct StatusPage {
    std::string Text, SecretQuestion, SecretAnswer;
};
StatusPage ParseStatusPage(std::string_view page);
// The answer to the secret-question form and to the own entry.
std::string SecretAnswerText(std::string_view page);
std::string EntryAnswerText(std::string_view page);

// Form bodies; every value goes through SjisToEuc and UrlEncode.
std::string DownloadAuthBody(bool mirror, std::string_view callsign);
std::string SecretBody(std::string_view question, std::string_view answer);
std::string EntryBody(std::string_view code, std::string_view name, std::string_view qth, std::string_view remarks);

// Why the own entry cannot be sent (message, caption, icon flags); none
// when it can.
struct EntryRefusal {
    std::string Text, Caption;
    unsigned Flags = 0;
};
std::optional<EntryRefusal> CheckOwnEntry(std::string_view name, std::string_view code, std::string_view remarks2);

// Main server (true) or the mirror by the tick count since start.
bool MainServerByTick(std::int32_t ticks);

} // namespace nubrix
