/*
 * Writes, deletes, packs and marks QSO records, repeating each change in an optional mirror file,
 * and holds the rules for dates, area codes and QSL keys around them. SaveQso is the main path: it
 * checks the items, locks and reopens a shared log, lets the engine write, then updates the mirror
 * and the worked marks. SaveTarget carries the state the writing functions share: the log, the
 * mirror with its switch, and the message callback. The log is changed before the mirror, and a
 * failing mirror is switched off without making the log's own change fail.
 */
#include "core/SaveRules.h"

#include "core/Helpers.h"
#include "engine/Nubrix50.h"
#include "platform/ShareLock.h"
#include "platform/text/Cp932.h"

#include <QtCore/qnamespace.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

namespace nubrix {

namespace {

constexpr unsigned kIconError = 0x10, kIconInfo = 0x40;

// A field may fill its array with no closing NUL, so the search for the end stops at n.
std::string fixedText(const char* p, std::size_t n) { return std::string(p, strnlen(p, n)); }

// Only the message text is converted from UTF-8; the caption is passed on as it is. Without a
// Notify callback the message is dropped, and the caller has just the returned result.
void tell(SaveTarget& t, const char* utf8, const std::string& caption, unsigned flags = kIconError)
{
    if (t.Notify)
        t.Notify(SaveMessage{SaveText(utf8), caption, flags});
}

std::string dataFileOf(const LogBlock& log) { return fixedText(log.QsoPath, sizeof log.QsoPath); }

void writeFailed(SaveTarget& t) { tell(t, "QSOデータに書き込めません！", dataFileOf(*t.Log)); }

bool mirrorInUse(const SaveTarget& t) { return t.Mirror && t.MirrorOn && *t.MirrorOn; }

// Switching off first makes later changes skip the mirror, and a second call returns at once, so
// the operator is told once per stop.
void stopMirror(SaveTarget& t)
{
    if (!t.MirrorOn || !*t.MirrorOn)
        return;
    *t.MirrorOn = false;
    if (t.Mirror && t.Mirror->FileHandle > 0)
        dbf_close(t.Mirror);
    tell(t, "二重化QSOデータがオープンできません！\r\r「環境設定２」を確認してください。", t.MirrorPath);
}

// Repeats record n (0 = the newest, appended) in the mirror and makes it
// durable. The mirror must hold exactly the records before the change, or
// the copy would land on another QSO.
bool mirrorRecord(SaveTarget& t, int n, int expectedCount)
{
    if (!mirrorInUse(t))
        return true;
    int rc = t.Mirror->RecordCount == expectedCount ? 0 : 1;
    if (rc == 0)
        rc = QDBdupAppend(t.Log, t.Mirror, n, 0);
    if (rc == 0)
        rc = QDBdupAppend(t.Log, t.Mirror, 0, 255);
    if (rc != 0)
        stopMirror(t);
    return rc == 0;
}

std::string blankPadded(std::string_view code)
{
    // Area codes are compared and looked up as six characters: "1001" becomes "1001" and two
    // blanks.
    std::string s(code.substr(0, 6));
    s.resize(6, ' ');
    return s;
}

} // namespace

std::string SaveText(const char* utf8) { return cp932::fromUtf8(utf8); }

void FillQsoItems(QsoRecord& record, const QsoItems& items)
{
    for (int item = 1; item <= 14; ++item) {
        char* field = ItemField(record, item);
        if (!field)
            continue;
        const std::size_t width = std::size_t(FieldWidth(record, item));
        const std::string& text = items[std::size_t(item - 1)];
        // Item 1 is items[0]. A text that fills its field puts the NUL at field[width], so the
        // record needs one byte beyond each width.
        const std::size_t n = cp932::safeLength(text, width);
        std::memcpy(field, text.data(), n);
        field[n] = 0;
    }
}

std::uint16_t QsoFlags(bool dx, bool cq, bool free1, bool free2)
{
    return std::uint16_t((dx ? kFlagDx : 0) | (cq ? kFlagCq : 0) | (free1 ? kFlagFree1 : 0) | (free2 ? kFlagFree2 : 0));
}

int CheckDateTime(std::string_view date, std::string_view time)
{
    // The caption is at least 15 characters long, so both indexes below exist. With an
    // eight-character date, a time of six characters starts at index 9 and is checked; "12:34" is
    // padded to six, leaves a blank there and returns 0 unchecked.
    const std::string caption = DateTimeCaption(date, time);
    // The formatted pair: a short or empty item leads with blanks.
    if (caption[0] == ' ' || caption[9] == ' ')
        return 0;
    // The date is tried with a valid time first, so a failure here is the date's and a later one
    // the time's.
    if (!ParseQsoDateTime(date, "00:00"))
        return ItDate;
    return ParseQsoDateTime(date, time) ? 0 : ItTime;
}

std::string DateTimeCaption(std::string_view date, std::string_view time)
{
    char buf[64];
    // The precision is needed because a string_view has no closing NUL; the cap of 20 keeps both
    // parts inside buf.
    std::snprintf(buf, sizeof buf, "%8.*s %6.*s", int(std::min<std::size_t>(date.size(), 20)), date.data(),
                  int(std::min<std::size_t>(time.size(), 20)), time.data());
    return buf;
}

SaveReport SaveQso(SaveTarget& t, const SaveRequest& r)
{
    SaveReport rep;
    LogBlock& log = *t.Log;
    // Only the first character counts, so an item with a leading blank is treated as empty.
    const auto blankLed = [&](int item) {
        const std::string& s = r.Items[std::size_t(item - 1)];
        return s.empty() || s[0] == ' ';
    };
    // The three required items are refused without a message; the report just names the item to
    // focus. Idle matters for a new entry only.
    if (blankLed(ItCall) || (!r.EditWindow && r.Idle)) {
        rep.Focus = ItCall;
        return rep;
    }
    if (blankLed(ItFreq)) {
        rep.Focus = ItFreq;
        return rep;
    }
    if (blankLed(ItMode)) {
        rep.Focus = ItMode;
        return rep;
    }
    // A rewrite keeps the QSO's stamp: a blank date or time would be stored as zeros.
    const int blankStamp = !r.EditWindow ? 0 : blankLed(ItDate) ? ItDate : blankLed(ItTime) ? ItTime : 0;
    // The blank test goes first because CheckDateTime accepts blank items.
    if (const int bad = blankStamp ? blankStamp : CheckDateTime(r.Items[ItDate - 1], r.Items[ItTime - 1])) {
        tell(t, "不正な日付／時間です", DateTimeCaption(r.Items[ItDate - 1], r.Items[ItTime - 1]));
        rep.Focus = bad;
        return rep;
    }

    ShareLock lock;
    // Empty means there is nothing to compare after the reopen.
    std::string loadedKey;
    if (t.Shared) {
        // The callsign and stamp of the record as this computer knows it: after
        // a pack elsewhere the same number may name another QSO.
        if (r.EditWindow && ZVK_read(&log, r.EditRecordNo, 3) == 0)
            loadedKey.assign(log.KeyText, 26);
        const std::string dataPath = fixedText(log.DataPath, sizeof log.DataPath);
        switch (lock.Acquire(ShareLock::PathFor(dataPath), t.HostName)) {
        case ShareLockResult::Taken: break;
        // Nothing has been written and no message is given; the focus on the Save button lets the
        // operator try again.
        case ShareLockResult::Busy:
            rep.Result = SaveResult::Busy;
            rep.Focus = kFocusSaveButton;
            return rep;
        case ShareLockResult::Failed:
            writeFailed(t);
            rep.Result = SaveResult::Failed;
            return rep;
        }
        // The log is reopened only once the lock is held. In the other order another computer
        // could write between the two, and the record count and indexes here would be out of date.
        NubrixClose(&log, 0);
        if (NubrixOpen(nullptr, &log, nullptr, 0) != 0) {
            rep.LogClosed = true;
            rep.Result = SaveResult::Failed;
            // Released before the message, so other computers need not wait while the operator
            // reads it. LogClosed tells the caller that the log can't be used.
            lock.Release();
            tell(t, "QSOデータを開き直せません！", dataPath);
            return rep;
        }
        rep.Reopened = true;
    }

    log.AppendFlags = r.AppendFlags;
    // Goes in as the request to ask the operator and comes back as the engine's verdict, so it is
    // tested together with rc below.
    int answer = r.Ask ? 1 : 0;
    int rc;
    std::unique_ptr<LogBlock> old;
    std::string oldKey;
    if (r.EditWindow) {
        if (ZVK_read(&log, r.EditRecordNo, 3) != 0) {
            writeFailed(t);
            rep.Result = SaveResult::Failed;
            return rep;
        }
        if (!loadedKey.empty() && std::memcmp(log.KeyText, loadedKey.data(), 26) != 0) {
            tell(t, "このQSOデータは他のコンピュータで変更されています。\r\r表示し直してから修正してください。",
                 dataFileOf(log));
            rep.Result = SaveResult::Failed;
            return rep;
        }
        // The old key and record have to be copied before FillQsoItems overwrites log.Qso: the
        // update, the tally and the index call at the end need the state before the change.
        oldKey.assign(log.KeyText, 6);
        old = std::make_unique<LogBlock>();
        CopyLogContext(log, *old);
        FillQsoItems(log.Qso, r.Items);
        log.Qso.Flags = r.Flags;
        rc = ZVK_update(&log, old.get(), r.EditRecordNo, 16, &answer);
    } else {
        FillQsoItems(log.Qso, r.Items);
        log.Qso.Flags = r.Flags;
        rc = ZVK_append(&log, 16, &answer);
    }
    // Tested before the general failure, since a refusal by the operator also gives a nonzero rc
    // and would be reported as a write error.
    if (rc != 0 && (answer == kAnswerCancelled || answer == kAnswerNo)) {
        rep.Result = SaveResult::Cancelled;
        return rep;
    }
    // Only the engine's own "written" counts: an answer left as it was
    // preset means the write failed.
    if (rc != 0 || answer != kAnswerWritten || ZVK_flush(&log) != 0) {
        writeFailed(t);
        rep.Result = SaveResult::Failed;
        return rep;
    }
    rep.RecordNo = r.EditWindow ? r.EditRecordNo : log.RecordCount();
    rep.Result = SaveResult::Written;
    if (r.EditWindow) {
        // A rewrite leaves the count alone, so the mirror must have as many records as the log.
        // After an append it must have one fewer: 500 when the log now has 501.
        rep.MirrorStopped = !mirrorRecord(t, r.EditRecordNo, log.RecordCount());
        if (r.Tally)
            ClearOldCodeWkdBit(log, *old, r.EditRecordNo, t.Tally);
    } else {
        rep.MirrorStopped = !mirrorRecord(t, 0, log.RecordCount() - 1);
    }
    if (lock.Held()) {
        if (r.EditWindow)
            ZVK_idxrmv(&log, r.EditRecordNo, 0, oldKey.c_str());
        // Gives a file server time to pass the write on before the next
        // computer reopens.
        if (t.HoldMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(t.HoldMs));
    }
    return rep;
}

std::string ParentAreaCode(std::string_view code, int areaClass, std::string_view qsoDate)
{
    // A code from 100101 to 100123 gets a parent of its own when DateComp puts the QSO above
    // 10/03/31: 100105 - 99050 = 1055. Otherwise the parent is the first four characters, "1001".
    if (areaClass == 6) {
        const std::string six(code.substr(0, 6));
        const long n = std::strtol(six.c_str(), nullptr, 10);
        const std::string date(qsoDate.substr(0, 8));
        if (n >= 100101 && n <= 100123 && DateComp(date.c_str(), "10/03/31") > 0)
            return std::to_string(n - 99050);
        return std::string(code.substr(0, 4));
    }
    if (areaClass == 7)
        return std::string(code.substr(0, 5));
    // An empty text means no parent and ends the climb in ClearOldCodeWkdBit.
    return {};
}

namespace {

// Whether the tally could read the two records differently: area, date
// (a ward's city changes with it), band, QSL route and received mark, mode.
bool tallyInputsDiffer(const QsoRecord& a, const QsoRecord& b)
{
    // Trailing blanks are trimmed, so padding alone does not count as a change.
    auto var = [](const QsoRecord& r, int k) {
        return std::string(cp932::trimRight(fixedText(r.Var(k), r.FieldWidth[k])));
    };
    // QSL[1] is not compared: a change to it alone needs no full rebuild.
    return blankPadded(fixedText(a.Code, sizeof a.Code)) != blankPadded(fixedText(b.Code, sizeof b.Code)) ||
        fixedText(a.Date, sizeof a.Date) != fixedText(b.Date, sizeof b.Date) || a.QSL[0] != b.QSL[0] ||
        a.QSL[2] != b.QSL[2] || var(a, VFreq) != var(b, VFreq) || var(a, VMode) != var(b, VMode);
}

} // namespace

void ClearOldCodeWkdBit(LogBlock& log, const LogBlock& old, int recordNo, const TallyOptions& tally)
{
    // The tally only ever raises a mark, so a mark the old record gave has to
    // be taken away first and rebuilt from every QSO: another QSO in the area
    // may keep a 'W' where the old record gave the 'C'.
    const int band = FreqPCheck(old.Qso.Freq());
    const std::string oldCode = blankPadded(fixedText(old.Qso.Code, sizeof old.Qso.Code));
    // 16 is no band, 17 (10 GHz) has no mark among the 16.
    if (tallyInputsDiffer(old.Qso, log.Qso) && band >= 0 && band < 16 && !cp932::trimRight(oldCode).empty()) {
        std::string code = oldCode;
        int areaClass = ChosonCheck(code.c_str());
        const std::string date = fixedText(old.Qso.Date, sizeof old.Qso.Date);
        bool taken = false;
        // Visits the old code and then its parent, since a QSO may have marked both. A code
        // missing from the master file ends the climb.
        for (;;) {
            std::string masterKey = code;
            if (ZVK_seek(&log, masterKey.data(), 34) != 0)
                break;
            // Sixteen bands and a closing NUL; band was checked to be below 16.
            char marks[17] = {};
            Wget_bit(marks, &log);
            // '-' is not a worked mark; the tally leaves it, and so does this.
            if (marks[band] == 'W' || marks[band] == 'C') {
                marks[band] = ' ';
                Wput_bit(&log, marks);
                dbf_write2(&log.MasterDbf, dbf_recno(&log.MasterDbf), log.Master.WkdCfm, 45, 5);
                taken = true;
            }
            const std::string up = ParentAreaCode(code, areaClass, date);
            if (up.empty())
                break;
            code = blankPadded(up);
            // Class 0 has no parent, so the climb ends after one step up.
            areaClass = 0;
        }
        // Only a mark really taken away needs the pass over all records. That pass includes the
        // rewritten record, hence the return.
        if (taken) {
            TallyWkdCfmRecords(log, 1, log.QsoDbf.RecordCount, tally.ModeFilter, tally.NotReceived,
                               tally.ExcludedRoutes);
            return;
        }
    }
    // Nothing was taken away, so tallying this one record is enough to raise its marks.
    log.QsoDbf.CurRecNo = recordNo;
    TallyWkdCfmRecords(log, recordNo, recordNo, tally.ModeFilter, tally.NotReceived, tally.ExcludedRoutes);
}

bool DeleteQsoRecord(SaveTarget& t, int n)
{
    // The log goes first: if its delete fails, the mirror keeps the record too and both still
    // agree.
    if (dbf_delete(&t.Log->QsoDbf, n) != 0) {
        tell(t, "QSOデータが削除できません！", dataFileOf(*t.Log));
        return false;
    }
    if (mirrorInUse(t) && dbf_delete(t.Mirror, n) != 0)
        stopMirror(t);
    return true;
}

PackResult PackDeletedRecords(SaveTarget& t, void (*note)(const char*))
{
    LogBlock& log = *t.Log;
    // The engine needs no buffer; the size is the one the callers agree on.
    std::vector<char> work(32048);
    if (dbf_packwk(&log.QsoDbf, work.data(), 32024) != 0) {
        tell(t, "QSOデータが削除できません！", dataFileOf(log));
        return PackResult::PackFailed;
    }
    if (mirrorInUse(t) && dbf_packwk(t.Mirror, work.data(), 32024) != 0)
        stopMirror(t);
    // The paths are copied while the log is open, as they are needed after the close.
    const std::string callIdx = fixedText(log.Slot(CallIdx).Path, sizeof log.Slot(CallIdx).Path);
    const std::string secondIdx = fixedText(log.Slot(SecondIdx).Path, sizeof log.Slot(SecondIdx).Path);
    NubrixClose(&log, 5);
    // Packing gives the remaining records new numbers, so the old index entries no longer fit.
    // Both files are removed while the log is closed, before it is opened again.
    if (!callIdx.empty())
        std::remove(callIdx.c_str());
    if (!secondIdx.empty())
        std::remove(secondIdx.c_str());
    if (NubrixOpen(note, &log, nullptr, 5) != 0) {
        tell(t, "QSOデータを開き直せません！", fixedText(log.DataPath, sizeof log.DataPath));
        // The records are already packed here, but the log is not open; the caller must not go on
        // using it.
        return PackResult::ReopenFailed;
    }
    return PackResult::Packed;
}

int QslKeyMark(int key, bool shift, bool ctrl, bool alt)
{
    if (alt)
        return kQslKeyNone;
    if (!shift && !ctrl) {
        if (key == Qt::Key_Insert)
            return kQslKeyInsert;
        if (key == Qt::Key_Home)
            return kQslKeyHome;
    }
    // Qt's codes for Space and the digits equal their ASCII values, so the key is the mark itself,
    // with or without Shift.
    if (!ctrl && (key == Qt::Key_Space || (key >= Qt::Key_0 && key <= Qt::Key_9)))
        return key;
    // Qt gives the same code for a letter whatever Shift is, so the modifiers choose the case:
    // Shift+A gives 'A', Ctrl+Shift+A gives 'a'. A letter alone or with Ctrl only is no mark.
    if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        if (shift && !ctrl)
            return key;
        if (shift && ctrl)
            return key - 'A' + 'a';
    }
    return kQslKeyNone;
}

char MappedQslMark(char mark, std::string_view ins)
{
    // Entries are separated by ';'. With "N=X;R=Y" and mark 'R', the first entry does not match,
    // the search goes on at index 4 and 'Y' is returned. The first match wins, characters after
    // the third are ignored, and no match gives '*'.
    std::size_t at = 0;
    while (at < ins.size()) {
        std::size_t end = ins.find(';', at);
        if (end == std::string_view::npos)
            end = ins.size();
        const std::string_view entry = ins.substr(at, end - at);
        if (entry.size() >= 3 && entry[0] == mark && entry[1] == '=')
            return entry[2];
        at = end + 1;
    }
    return '*';
}

bool QslMarkPendsFocus(char mark)
{
    // Leaves out A, B, J, O, U to X and Z, and also lower-case letters, digits and '*'.
    return (mark >= 'C' && mark <= 'I') || (mark >= 'K' && mark <= 'N') || (mark >= 'P' && mark <= 'T') || mark == 'Y';
}

bool SetReceivedMark(SaveTarget& t, int n, char mark)
{
    if (QSL_Rcv(t.Log, n, static_cast<unsigned char>(mark)) != 0 || ZVK_flush(t.Log) != 0) {
        writeFailed(t);
        return false;
    }
    if (mirrorInUse(t)) {
        // The mirror's change kind: a QSL mark from the edit window.
        const std::uint16_t kind = 16;
        // The kind has to be in place before QDBdupAppend is called with the mirror.
        std::memcpy(t.Mirror->Reserved, &kind, 2);
        if (QDBdupAppend(t.Log, t.Mirror, n, static_cast<unsigned char>(mark)) != 0 ||
            QDBdupAppend(t.Log, t.Mirror, 0, 255) != 0)
            stopMirror(t);
    }
    // The mark is in the log by now, so a mirror that had to be stopped still counts as success.
    return true;
}

} // namespace nubrix
