// ADIF and CSV writers of the search result list.
#include "search/ListWriters.h"
#include "core/SaveRules.h"

#include <QFile>
#include <cctype>
#include <charconv>
#include <cerrno>
#include <cstring>

#include "core/Helpers.h"
#include "engine/Nubrix50.h"
#include "platform/text/Cp932.h"

namespace nubrix {

namespace {

// Turns QSO records into ADIF or CSV text and writes them to a file or, for CSV, into a vector of
// lines. WriteAdifList and WriteCsvList walk the given record numbers, read each into a private
// LogBlock and pass it to FormatAdifQso or FormatCsvRow. ListOutput must be opened before the walk
// and committed after it; a file that is not committed is cancelled by the destructor. The first
// write error is kept, and later lines are refused.
std::string_view field(const char* p, std::size_t width = std::string::npos) { return TrimmedField(p, width); }

// Appends "<NAME:length>value".
void addTag(std::string& s, std::string_view name, std::string_view value)
{
    // 24 characters hold the digits of any 64-bit size. The length counts bytes, not characters,
    // so "7.05" under FREQ becomes "<FREQ:4>7.05".
    char length[24];
    const auto end = std::to_chars(length, length + sizeof length, value.size()).ptr;
    s += '<';
    s += name;
    s += ':';
    s.append(length, end);
    s += '>';
    s += value;
}

// A frequency in MHz as ADIF takes it: digits with at most one point.
bool isNumber(std::string_view t)
{
    // "7.05" passes. A lone point or an empty text fails for want of a digit, and "435.9/145.8"
    // fails at the slash.
    int digits = 0, points = 0;
    for (char c : t) {
        if (c == '.')
            ++points;
        else if (std::isdigit(static_cast<unsigned char>(c)))
            ++digits;
        else
            return false;
    }
    return digits > 0 && points <= 1;
}

// A text under the options' rule; false when left out or empty.
bool ruled(std::string_view text, bool asciiOnly, std::string& out)
{
    // On false, out may hold a partly converted text, so callers use it only after true.
    if (!asciiOnly)
        out.assign(text);
    else if (!AsciiOnlyText(text, out))
        return false;
    return !out.empty();
}

// The text between the first and the last '%'; empty when there is none.
std::string_view percentPart(std::string_view t)
{
    const auto a = t.find('%');
    const auto b = t.rfind('%');
    // The second test covers a single '%' (b equals a) and an empty pair "%%" (b equals a + 1). In
    // "ab%cd%e" a is 2 and b is 5, which yields "cd".
    if (a == std::string_view::npos || b <= a + 1)
        return {};
    return t.substr(a + 1, b - a - 1);
}

// The manager's callsign after the first '@': digits and capitals.
std::string managerCall(std::string_view r1, std::string_view r2)
{
    // The second remark is looked at only when the first has no '@'; a call in the first that
    // proves too short does not lead on to it.
    auto at = r1.find('@');
    std::string_view t = r1;
    if (at == std::string_view::npos) {
        at = r2.find('@');
        t = r2;
    }
    if (at == std::string_view::npos)
        return {};
    std::string call;
    for (std::size_t i = at + 1; i < t.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(t[i]);
        if (!std::isdigit(c) && !(c >= 'A' && c <= 'Z'))
            break;
        call += char(c);
    }
    // Fewer than three characters are not taken as a callsign. The text "@X1YZ/P" stops at the
    // slash and gives "X1YZ".
    return call.size() > 2 ? call : std::string();
}

// Translates modes that ADIF files as submodes; the rest go out unchanged. The lengths in the
// literals are typed by hand and must agree with the text after them. FREEDV and C4FM match by
// prefix, so variants with a suffix share one submode.
void appendMode(std::string& s, std::string_view mode)
{
    if (mode.empty())
        return;
    if (mode == "FT4")
        s += "<MODE:4>MFSK<SUBMODE:3>FT4";
    else if (mode == "Q65")
        s += "<MODE:4>MFSK<SUBMODE:3>Q65";
    else if (mode == "DSTAR" || mode == "DV")
        s += "<MODE:12>DIGITALVOICE<SUBMODE:5>DSTAR";
    else if (mode.starts_with("FREEDV"))
        s += "<MODE:12>DIGITALVOICE<SUBMODE:6>FREEDV";
    else if (mode.starts_with("C4FM"))
        s += "<MODE:12>DIGITALVOICE<SUBMODE:4>C4FM";
    else
        addTag(s, "MODE", mode);
}

// Accepts a letter followed by letters, digits or underscores. EOR and EOH are refused in either
// case because in ADIF they end the record or the header, and a remark could then cut the output
// short.
bool soundTagName(std::string_view name)
{
    if (name.empty() || !std::isalpha(static_cast<unsigned char>(name[0])))
        return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
            return false;
    std::string upper(name);
    for (char& c : upper)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return upper != "EOR" && upper != "EOH";
}

} // namespace

// Without a width the field must end in a zero byte; with one, reading stops at the width even if
// no zero byte is found. Only trailing spaces are dropped. The view points into the caller's
// buffer, so it goes stale when the next record is read over it.
std::string_view TrimmedField(const char* p, std::size_t width)
{
    std::size_t n = width == std::string_view::npos ? std::strlen(p) : strnlen(p, width);
    while (n > 0 && p[n - 1] == ' ')
        --n;
    return std::string_view(p, n);
}

// Converts full-width spaces, digits and letters to ASCII and fails on any other double-byte
// character. Bytes 82 60 82 50 become "A1": 0x8260 is the base of the capitals, and 0x8250 lies
// one above the base of the digits. On failure, out keeps what was converted so far.
bool AsciiOnlyText(std::string_view text, std::string& out)
{
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out += char(c);
            continue;
        }
        if (!cp932::isLeadByte(c) || i + 1 >= text.size())
            return false; // half-width kana, or a cut character
        const unsigned code = (unsigned(c) << 8) | static_cast<unsigned char>(text[++i]);
        if (code == 0x8140)
            out += ' ';
        else if (code >= 0x824F && code <= 0x8258)
            out += char('0' + (code - 0x824F));
        else if (code >= 0x8260 && code <= 0x8279)
            out += char('A' + (code - 0x8260));
        else if (code >= 0x8281 && code <= 0x829A)
            out += char('a' + (code - 0x8281));
        else
            return false;
    }
    return true;
}

// Rebuilds the ADIF tags typed into a remark. A malformed header ends the scan, while a
// well-formed tag with an unusable name, type or value is skipped and the scan goes on behind its
// value. For "<NOTE:3>abc" the colon is at 5, '>' at 7, the value starts at 8 and the next search
// at 11.
std::vector<std::string> RemarksAdifTags(std::string_view t, bool asciiOnly, bool* found)
{
    std::vector<std::string> tags;
    if (found)
        *found = false;
    std::size_t pos = 0;
    while (true) {
        const auto lt = t.find('<', pos);
        if (lt == std::string_view::npos)
            break;
        const auto colon = t.find(':', lt);
        if (colon == std::string_view::npos)
            break;
        const auto gt = t.find('>', colon);
        if (gt == std::string_view::npos)
            break;
        // Length, then an optional ":type".
        std::string_view lengthPart = t.substr(colon + 1, gt - colon - 1);
        std::string_view type;
        if (const auto c2 = lengthPart.find(':'); c2 != std::string_view::npos) {
            type = lengthPart.substr(c2 + 1);
            lengthPart = lengthPart.substr(0, c2);
        }
        long n = 0;
        // At most five digits are accepted, so n stays below 100000 and cannot overflow.
        bool digits = !lengthPart.empty() && lengthPart.size() < 6;
        for (char c : lengthPart) {
            if (!std::isdigit(static_cast<unsigned char>(c))) {
                digits = false;
                break;
            }
            n = n * 10 + (c - '0');
        }
        if (!digits || n < 1 || t.size() - (gt + 1) < std::size_t(n))
            break;
        // Set before the name, type and value are checked, so a tag that is later dropped still
        // counts as found and keeps the remark from serving as the message.
        if (found)
            *found = true;
        const std::string_view name = t.substr(lt + 1, colon - lt - 1);
        const std::string_view value = t.substr(gt + 1, std::size_t(n));
        pos = gt + 1 + std::size_t(n);
        // A value that ends inside a double-byte character would leave half
        // of it in the next field.
        if (cp932::isTrailAt(t, pos) || !soundTagName(name))
            continue;
        bool soundType = true;
        for (char c : type)
            soundType = soundType && std::isalpha(static_cast<unsigned char>(c));
        if (!soundType)
            continue;
        std::string v;
        if (!ruled(value, asciiOnly, v))
            continue;
        // The length is taken from the converted text, because a full-width letter shrinks from
        // two bytes to one and the typed length would no longer fit.
        std::string s = "<" + std::string(name) + ":" + std::to_string(v.size());
        if (!type.empty())
            s += ":" + std::string(type);
        s += ">" + v;
        tags.push_back(std::move(s));
    }
    return tags;
}

// An empty result means that the options leave this QSO out. The key must be the index key of the
// same record, since the time comes from the stamp behind its 20 callsign bytes and not from the
// Date and Time texts.
std::string FormatAdifQso(const QsoRecord& q, const char* key, const ListWriterOptions& o)
{
    if (o.dxOnly && !(q.Flags & kFlagDx))
        return {};
    // Space and zero both mean no mark. The unsigned cast makes bytes from 0x80 up count as marks
    // instead of turning negative.
    if (o.skipQslSent && static_cast<unsigned char>(q.QSL[1]) > ' ')
        return {};
    std::string s;
    s.reserve(320);

    const std::string_view call = field(q.Call, sizeof q.Call - 1);
    if (o.baseCall)
        addTag(s, "CALL", cp932::trimRight(BaseCallsign(call)));
    else
        addTag(s, "CALL", call);

    const auto* st = reinterpret_cast<const unsigned char*>(key + 20);
    SystemTime t = StampTime(st);
    // ADIF dates and times are in UTC. The whole time is converted before the date is written, so
    // a shift past midnight changes the day as well.
    if (!StampIsUtc(st))
        ConvertLocalUtc(t, true);
    // The letters are placeholders overwritten in place. The date starts at offset 12, behind
    // "<QSO_DATE:8>", and the time at 31, after eight date digits and the 11 characters of
    // "<TIME_ON:4>". Changing the tag text means changing these offsets.
    char stamp[] = "<QSO_DATE:8>yyyymmdd<TIME_ON:4>hhmm";
    const int digits[] = {t.year % 10000 / 100, t.year % 100, t.month % 100, t.day % 100};
    for (int k = 0; k < 4; ++k) {
        stamp[12 + 2 * k] = char('0' + digits[k] / 10);
        stamp[13 + 2 * k] = char('0' + digits[k] % 10);
    }
    for (const auto& [at, v] : {std::pair{31, t.hour % 100}, std::pair{33, t.minute % 100}}) {
        stamp[at] = char('0' + v / 10);
        stamp[at + 1] = char('0' + v % 10);
    }
    s.append(stamp, sizeof stamp - 1);

    const std::string freqText(field(q.Freq()));
    // Band 15 is written as satellite, and its text may hold two frequencies: "435.9/145.8" gives
    // FREQ 435.9 and FREQ_RX 145.8. On other bands a slash stays in the text, isNumber refuses it
    // and no FREQ is written.
    const int band = FreqPCheck(freqText.c_str());
    std::string_view up = freqText, down;
    if (band == 15) {
        if (const auto slash = up.find('/'); slash != std::string_view::npos) {
            down = up.substr(slash + 1);
            up = up.substr(0, slash);
        }
    }
    if (isNumber(up))
        addTag(s, "FREQ", up);
    if (isNumber(down))
        addTag(s, "FREQ_RX", down);
    const auto [bandName, rxBand] = FreqToBandNames(freqText.c_str());
    if (!bandName.empty())
        addTag(s, "BAND", bandName);
    if (!rxBand.empty())
        addTag(s, "BAND_RX", rxBand);
    appendMode(s, field(q.Mode()));
    s += "\r\n";

    if (band == 15)
        s += "<PROP_MODE:3>SAT";
    if (const auto his = field(q.His()); !his.empty())
        addTag(s, "RST_SENT", his);
    if (const auto my = field(q.My()); !my.empty())
        addTag(s, "RST_RCVD", my);
    if (static_cast<unsigned char>(q.QSL[1]) > ' ')
        s += "<QSL_SENT:1>Y";
    if (QslMarkReceived(q.QSL[2], o.nonRcv))
        s += "<QSL_RCVD:1>Y";
    std::string v;
    if (ruled(field(q.Name()), o.asciiOnly, v))
        addTag(s, "NAME", v);
    if (ruled(field(q.QTH()), o.asciiOnly, v))
        addTag(s, "QTH", v);
    s += "\r\n";

    const std::string_view r1 = field(q.Remarks1()), r2 = field(q.Remarks2());
    if (q.QSL[0] == 'M')
        if (const std::string via = managerCall(r1, r2); !via.empty())
            addTag(s, "QSL_VIA", via);
    if (o.gridSquare)
        if (const auto gl = field(q.GL, sizeof q.GL - 1); !gl.empty())
            addTag(s, "GRIDSQUARE", gl);

    // Both flags must be known before the message is chosen, because a remark that holds tags is
    // not used as one. Tags of the first remark are written only afterwards, since the choice may
    // suppress them.
    bool tags1 = false, tags2 = false;
    for (const std::string& x : RemarksAdifTags(r2, o.asciiOnly, &tags2))
        s += x;
    // The message: Remarks2 or Remarks1 when chosen and free of tags, else
    // the card comment or a %...% part.
    std::string_view m;
    bool skipR1Tags = false;
    RemarksAdifTags(r1, false, &tags1);
    if (o.messageSource == 1 && !tags2) {
        m = r2;
        if (o.percentMessage) {
            skipR1Tags = true;
            if (const auto p = percentPart(r2); !p.empty())
                m = p;
        }
    } else if (o.messageSource == 2 && !tags1) {
        m = r1;
        if (o.percentMessage)
            if (const auto p = percentPart(r1); !p.empty())
                m = p;
    } else {
        // Also reached when the chosen remark holds tags; then only the card comment can apply.
        // With source 0 a percent part replaces the card comment, and the first remark goes before
        // the second.
        if (o.cardComment)
            m = field(o.cardCommentText.c_str());
        if (o.percentMessage && o.messageSource == 0) {
            if (const auto p = percentPart(r1); !p.empty())
                m = p;
            else if (const auto p2 = percentPart(r2); !p2.empty())
                m = p2;
        }
    }
    if (!skipR1Tags) {
        const auto t1 = RemarksAdifTags(r1, o.asciiOnly);
        for (const std::string& x : t1)
            s += x;
        if (!t1.empty())
            s += "\r\n";
    }
    // The same text goes out under both names. An empty message, or one the ASCII rule refuses,
    // writes neither.
    if (ruled(m, o.asciiOnly, v)) {
        addTag(s, "QSLMSG", v);
        s += "\r\n";
        addTag(s, "COMMENT", v);
    }
    s += "<EOR>";
    return s;
}

// Spaces and control characters force quotes as well as commas and quotes do, and inner quotes are
// doubled: a"b becomes "a""b". Testing single bytes works for CP932 because the second byte of a
// character starts at 0x40, above the comma and the quote. An empty field stays unquoted.
std::string CsvField(std::string_view t)
{
    bool quote = false;
    for (char c : t) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u <= ' ' || u == 0x7F || c == ',' || c == '"') {
            quote = true;
            break;
        }
    }
    if (!quote)
        return std::string(t);
    std::string s = "\"";
    for (char c : t) {
        if (c == '"')
            s += '"';
        s += c;
    }
    s += '"';
    return s;
}

std::string FormatCsvRow(const QsoRecord& q, int recno, const char* userMark)
{
    std::string s;
    s.reserve(256);
    if (recno > 0)
        s = std::to_string(recno);
    // The number column starts the row; every later field takes a comma.
    bool first = recno <= 0;
    auto next = [&](std::string_view v) {
        if (!first)
            s += ',';
        first = false;
        s += CsvField(v);
    };
    next(field(q.Call, sizeof q.Call - 1));
    next(field(q.Date, sizeof q.Date - 1));
    next(field(q.Time, sizeof q.Time - 1));
    next(field(q.His()));
    next(field(q.My()));
    next(field(q.Freq()));
    next(field(q.Mode()));
    next(field(q.Code, sizeof q.Code - 1));
    next(field(q.GL, sizeof q.GL - 1));
    next(field(q.QSL, sizeof q.QSL - 1));
    next(field(q.Name()));
    next(field(q.QTH()));
    next(field(q.Remarks1()));
    next(field(q.Remarks2()));
    next(std::to_string(q.Flags));
    // A null mark leaves the column out, while an empty one still writes its comma, so rows keep
    // the same number of columns.
    if (userMark)
        next(userMark);
    return s;
}

// ---------------------------------------------------------------- output

ListOutput::ListOutput(const QString& path) : path_(QFile::encodeName(path).toStdString()) { }

ListOutput::~ListOutput() { Cancel(); }

// Only the first error text is kept, as later ones tend to follow from it. An errno of 0 is
// reported as a general I/O error.
void ListOutput::fail(int errorNumber)
{
    if (!failed_)
        error_ = QString::fromLocal8Bit(std::strerror(errorNumber ? errorNumber : EIO));
    failed_ = true;
}

bool ListOutput::Open()
{
    // Cleared so that a failure which sets no errno does not show a stale one.
    errno = 0;
    handle_ = T_Create(path_.c_str());
    if (handle_ < 2) {
        handle_ = 0;
        fail(errno);
    }
    return handle_ >= 2;
}

bool ListOutput::Puts(std::string_view text)
{
    if (failed_ || handle_ < 2)
        return false;
    // T_Puts takes a zero-terminated string, which a view need not be, so the text is copied into
    // the member first.
    line_.assign(text);
    errno = 0;
    if (T_Puts(line_.c_str(), handle_) != 0)
        fail(errno);
    return !failed_;
}

bool ListOutput::Commit()
{
    if (handle_ < 2)
        return false;
    if (failed_) {
        Cancel();
        return false;
    }
    errno = 0;
    const int rc = T_Close(handle_);
    // Cleared before the result is checked, so neither Cancel nor the destructor closes the handle
    // a second time.
    handle_ = 0;
    if (rc != 0)
        fail(errno);
    return rc == 0;
}

void ListOutput::Cancel()
{
    if (handle_ < 2)
        return;
    // A lost line makes the close drop the new file and keep the old one.
    T_Puts(nullptr, handle_);
    T_Close(handle_);
    handle_ = 0;
}

// ---------------------------------------------------------------- walks

namespace {

// Reads row recno into the private copy; false when it cannot be read.
bool readRow(LogBlock& copy, int recno) { return recno > 0 && ZVK_read(&copy, recno, 3) == 0; }

// Looks up the callsign part of the key left by the last read, so the row must be read first. Null
// means no usable list, and an empty string a callsign that is not in it.
const char* userMarkOf(UserListHandle* list, const LogBlock& copy)
{
    if (!list || list->Count < 0)
        return nullptr;
    char key[21];
    std::memcpy(key, copy.KeyText, 20);
    key[20] = 0;
    if (User_Seek(list, key) <= 0)
        return "";
    return static_cast<unsigned char>(list->Rec.Col5[0]) == 127 ? "nQSL" : "user";
}

} // namespace

ListWriteResult WriteAdifList(const ListWalk& walk, const ListWriterOptions& o, ListOutput& out,
                              std::string_view version)
{
    ListWriteResult r;
    if (!walk.log || !out.Puts(AdifHeaderText(version)))
        return r;
    // Reading goes through a copy of the log's context, so the walk leaves the caller's current
    // record in place.
    auto copy = std::make_unique<LogBlock>();
    CopyLogContext(*walk.log, *copy);
    for (const int recno : walk.rows) {
        if (walk.stop && walk.stop())
            return r;
        if (!readRow(*copy, recno))
            return r;
        const std::string qso = FormatAdifQso(copy->Qso, copy->KeyText, o);
        // QSOs left out by the options are not counted. After a stop, a failed read or a failed
        // write, count holds the rows already written and complete stays false.
        if (qso.empty())
            continue;
        if (!out.Puts(qso))
            return r;
        ++r.count;
    }
    r.complete = !out.Failed();
    return r;
}

ListWriteResult WriteCsvList(const ListWalk& walk, const ListWriterOptions& o, ListOutput* out,
                             std::vector<std::string>* sheet, const std::vector<std::string>& titles)
{
    ListWriteResult r;
    if (!walk.log || (!out && !sheet))
        return r;
    // Lines for the sheet carry record numbers regardless of the option, because the title row
    // starts with the number column. Number and record fields up to the second remark make 15
    // columns, matching the 15 titles taken before Flag.
    const bool numbers = !out || o.recordNumber;
    const bool users = walk.userList && walk.userList->Count >= 0;
    if (!out) {
        std::string head;
        for (std::size_t i = 0; i < titles.size() && i < 15; ++i)
            head += CsvField(cp932::trimRight(titles[i])) + ",";
        head += "Flag";
        if (users)
            head += ",User";
        sheet->push_back(std::move(head));
    }
    auto copy = std::make_unique<LogBlock>();
    CopyLogContext(*walk.log, *copy);
    for (const int recno : walk.rows) {
        if (walk.stop && walk.stop())
            return r;
        if (!readRow(*copy, recno))
            return r;
        // The users flag governs both the title and this argument, so the User column is present
        // in both or in neither.
        std::string row =
            FormatCsvRow(copy->Qso, numbers ? recno : 0, users ? userMarkOf(walk.userList, *copy) : nullptr);
        if (out) {
            if (!out->Puts(row))
                return r;
        } else {
            sheet->push_back(std::move(row));
        }
        ++r.count;
    }
    r.complete = !out || !out->Failed();
    return r;
}

} // namespace nubrix
