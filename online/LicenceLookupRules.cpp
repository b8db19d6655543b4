/*
 * Turns the licence search's CSV answer into display lines, finds the prefecture and place name in
 * an address line, and matches that name against the master areas. The steps chain:
 * ParseLicenceAnswer builds the lines, AddressLineOf or AddressLineFrom picks one, NameToMatch
 * splits it and MatchMasterArea takes the result. The two address functions rely on the line
 * layout built here, so both sides must change together. Apart from constant tables nothing is
 * kept between calls. Literals pass through sj() before they meet the input, so sizes and offsets
 * count CP932 bytes, two to a kanji.
 */
#include "online/LicenceLookupRules.h"

#include "online/HttpText.h"
#include "platform/text/Cp932.h"

#include <QString>
#include <cstdio>
#include <cstring>

namespace nubrix {

namespace {

std::string sj(const char* utf8) { return cp932::fromUtf8(utf8); }

std::size_t findText(std::string_view hay, std::string_view needle) { return FindSjis(hay, needle); }

bool startsWith(std::string_view s, std::string_view p)
{
    return s.size() >= p.size() && s.compare(0, p.size(), p) == 0;
}

std::string trimBlanks(std::string_view s) { return std::string(cp932::trimBlanks(s)); }

// Comma fields; a field may be quoted, "" standing for a quote. Comma and
// quote are never second bytes in CP932, so bytes can be read one by one.
std::vector<std::string> splitCsv(std::string_view row)
{
    // Starts with one empty field, so even an empty row yields one and front() is valid. "a,,b"
    // gives three fields, the middle one empty.
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < row.size(); ++i) {
        const char c = row[i];
        if (quoted) {
            if (c == '"' && i + 1 < row.size() && row[i + 1] == '"') {
                fields.back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                fields.back() += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

std::vector<std::string> splitLines(std::string_view text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    // The <= makes an empty text still give one empty line, which lines.front() in
    // ParseLicenceAnswer depends on.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.emplace_back(line);
        start = end + 1;
    }
    return lines;
}

} // namespace

// Position carries meaning: entry i below kPrefectures is prefecture i + 1, so 東京都 at index 9 is
// "10". It must stay ahead of 京都府, which is also found inside 東京都府中市. City keys begin with the
// last character of their prefecture.
const std::vector<std::string>& LicencePlaceTable()
{
    static const std::vector<std::string> table = [] {
        const char* names[kLicenceTableSize] = {
            "北海道",   "青森県",   "岩手県",   "秋田県",   "山形県",   "宮城県",   "福島県",   "新潟県",   "長野県",
            "東京都",   "神奈川",   "千葉県",   "埼玉県",   "茨城県",   "栃木県",   "群馬県",   "山梨県",   "静岡県",
            "岐阜県",   "愛知県",   "三重県",   "京都府",   "滋賀県",   "奈良県",   "大阪府",   "和歌山",   "兵庫県",
            "富山県",   "福井県",   "石川県",   "岡山県",   "島根県",   "山口県",   "鳥取県",   "広島県",   "香川県",
            "徳島県",   "愛媛県",   "高知県",   "福岡県",   "佐賀県",   "長崎県",   "熊本県",   "大分県",   "宮崎県",
            "鹿児島",   "沖縄県",   "道札幌市", "県仙台市", "県横浜市", "県川崎市", "県千葉市", "県さいた", "県静岡市",
            "県名古屋", "府京都市", "府大阪市", "県神戸市", "県広島市", "県福岡市", "県北九州", "府堺市",   "県浜松市",
            "県新潟市", "県岡山市", "県相模原", "県熊本市"};
        std::vector<std::string> t;
        for (const char* n : names)
            t.push_back(sj(n));
        return t;
    }();
    return table;
}

// The first line carries the date; a later line is a record when it holds the callsign in
// full-width parentheses, so a longer callsign containing it is not taken. A record gives three
// lines, or four when its row has more than 23 fields.
LicenceAnswer ParseLicenceAnswer(std::string_view answer, std::string_view callsign)
{
    LicenceAnswer out;
    const std::vector<std::string> lines = splitLines(answer);
    const std::string key = sj("（") + std::string(callsign) + sj("）");
    out.Header = sj("　※データ更新日：") + splitCsv(lines.front()).front() + "\r\n";
    std::vector<const std::string*> records;
    for (std::size_t i = 1; i < lines.size(); ++i)
        if (findText(lines[i], key) != std::string_view::npos)
            records.push_back(&lines[i]);
    out.Records = static_cast<int>(records.size());
    if (records.empty()) {
        out.RecordLines.push_back(std::string(callsign) + sj(" ～ 登録情報なし"));
        return out;
    }
    const std::string indent2 = sj("　　・"), indent3 = sj("　　　");
    for (std::size_t k = 0; k < records.size(); ++k) {
        const std::vector<std::string> f = splitCsv(*records[k]);
        // A short row gives empty text for its absent columns.
        auto field = [&](std::size_t i) { return i < f.size() ? f[i] : std::string(); };
        char number[32];
        std::snprintf(number, sizeof number, "[%zu/%zu]", k + 1, records.size());
        out.RecordLines.push_back(number + field(1));
        out.RecordLines.push_back(indent2 + field(2));
        out.RecordLines.push_back(indent3 + field(10) + sj("から ") + field(11));
        if (f.size() > 23)
            out.RecordLines.push_back(indent3 + field(22) + indent3 + field(23));
    }
    // The name comes from the first record only: the text after "]" skips the "[1/2]" counter, and
    // the cut at "（" drops the callsign.
    const std::string& first = out.RecordLines.front();
    const std::size_t close = first.find(']');
    std::string name = first.substr(close + 1);
    if (const std::size_t paren = findText(name, sj("（")); paren != std::string::npos)
        name.resize(paren);
    if (!startsWith(name, sj("＊＊＊")))
        out.StationName = trimBlanks(name);
    return out;
}

std::string AddressLineOf(const std::vector<std::string>& lines)
{
    const std::string moved = sj("移動し");
    for (std::size_t i = 2; i < lines.size(); ++i)
        if (findText(lines[i], moved) != std::string::npos)
            return lines[i - 2];
    return lines.size() > 1 ? lines[1] : std::string();
}

std::string AddressLineFrom(const std::vector<std::string>& lines, int row)
{
    if (row < 0 || row >= static_cast<int>(lines.size()))
        return {};
    const std::string marker = sj("　　・");
    // The "[" line stands above its record's address line, the others on or below it, so the
    // search stays within the chosen record: row 3 goes 3, 2, 1.
    const int step = startsWith(lines[static_cast<std::size_t>(row)], "[") ? 1 : -1;
    for (int i = row; i >= 0 && i < static_cast<int>(lines.size()); i += step)
        if (startsWith(lines[static_cast<std::size_t>(i)], marker))
            return lines[static_cast<std::size_t>(i)];
    return {};
}

// Takes the first table prefecture found anywhere in the address, then looks for a designated
// city. 神奈川県横浜市中区 finds 神奈川, giving "11" and the name 横浜市中区.
PlaceName NameToMatch(std::string_view address)
{
    PlaceName place;
    const auto& table = LicencePlaceTable();
    std::size_t prefAt = std::string_view::npos;
    for (int i = 0; i < kPrefectures; ++i) {
        prefAt = findText(address, table[static_cast<std::size_t>(i)]);
        if (prefAt != std::string_view::npos) {
            char number[12];
            std::snprintf(number, sizeof number, "%.2d", i + 1);
            place.Prefecture = number;
            prefAt += table[static_cast<std::size_t>(i)].size();
            // The three-character names stand for 神奈川県, 和歌山県, 鹿児島県.
            if (startsWith(address.substr(prefAt), sj("県")))
                prefAt += 2;
            break;
        }
    }
    // prefAt is still npos here and must not reach substr.
    if (place.Prefecture.empty())
        return place;
    std::string name(address.substr(prefAt));
    for (int i = kPrefectures; i < kLicenceTableSize; ++i) {
        const std::size_t at = findText(address, table[static_cast<std::size_t>(i)]);
        // 県横浜市 alone is 8 bytes, so the 9 asks for text after such a key. at + 2 drops the key's
        // leading 道, 県 or 府.
        if (at != std::string_view::npos && address.size() - at >= 9) {
            name = std::string(address.substr(at + 2));
            break;
        }
    }
    const std::string ke = sj("ケ");
    if (const std::size_t at = findText(name, ke); at != std::string::npos)
        name.replace(at, ke.size(), sj("ヶ"));
    place.Name = trimBlanks(name);
    return place;
}

// A result of 0 means near enough, not equal: 1 or 2 differing bytes, at most one full-width
// character's worth, give 0, while 3 give 3.
int CountNameDiffs(std::string_view a, std::string_view b, std::size_t length)
{
    int diffs = 0;
    for (std::size_t i = 0; i < length && i < a.size() && i < b.size() && a[i] && b[i]; ++i)
        if (a[i] != b[i])
            ++diffs;
    return diffs > 2 ? diffs : 0;
}

MasterArea MatchMasterArea(const std::vector<MasterArea>& areas, const PlaceName& place)
{
    MasterArea found;
    const std::string& name = place.Name;
    if (name.empty())
        return found;
    // Keeps the latest match and stops only at a code longer than 3 characters, so "123" is held
    // as a fallback until a later "12345" replaces it. An empty master name would be a prefix of
    // every name.
    auto run = [&](auto matches) {
        for (const MasterArea& a : areas) {
            if (a.Name.empty() || !matches(a))
                continue;
            found = a;
            if (found.Code.size() > 3)
                return;
        }
    };
    run([&](const MasterArea& a) { return startsWith(name, a.Name); });
    // This looser pass also runs after a short code and may replace it. The size test ensures that
    // the whole master name is compared.
    if (found.Code.size() <= 3)
        run([&](const MasterArea& a) {
            return name.size() >= a.Name.size() && CountNameDiffs(a.Name, name, a.Name.size()) == 0;
        });
    // "10" is 東京都. 三宅島三宅村 becomes 三宅支庁三宅村, and the first master name that begins this text wins,
    // whatever its code's length.
    if (found.Code.empty() && place.Prefecture == "10") {
        for (const auto& [island, office] : {std::pair{"三宅島", "三宅支庁"}, std::pair{"八丈島", "八丈支庁"}}) {
            if (!startsWith(name, sj(island)))
                continue;
            const std::string replaced = sj(office) + name.substr(sj(island).size());
            for (const MasterArea& a : areas)
                if (!a.Name.empty() && startsWith(replaced, a.Name))
                    return a;
        }
    }
    return found;
}

std::string ToHalfWidth(std::string_view text)
{
    // Katakana without a half-width form (ヰ ヱ ヮ ヵ ヶ) stay as they are:
    // turning them into other letters would change the name.
    static const QString full = QStringLiteral("ヲァィゥェォャュョッーアイウエオカキクケコサシスセソタチツテトナニヌネ"
                                               "ノハヒフヘホマミムメモヤユヨラリルレロワン"
                                               "。「」、・゛゜´‘’“”―〈〉");
    static const QString half = QStringLiteral("ｦｧｨｩｪｫｬｭｮｯｰｱｲｳｴｵｶｷｸｹｺｻｼｽｾｿﾀﾁﾂﾃﾄﾅﾆﾇﾈﾉﾊﾋﾌﾍﾎﾏﾐﾑﾒﾓﾔﾕﾖﾗﾘﾙﾚﾛﾜﾝ"
                                               "｡｢｣､･ﾞﾟ'`'\"\"-<>");
    static const QString voiced = QStringLiteral("ガギグゲゴザジズゼゾダヂヅデドバビブベボヴ");
    static const QString voicedBase = QStringLiteral("ｶｷｸｹｺｻｼｽｾｿﾀﾁﾂﾃﾄﾊﾋﾌﾍﾎｳ");
    static const QString semi = QStringLiteral("パピプペポ");
    static const QString semiBase = QStringLiteral("ﾊﾋﾌﾍﾎ");
    // Each pair of tables must stay aligned index by index. A voiced letter becomes two
    // characters, hence room for twice the input.
    const QString in = QString::fromStdString(cp932::toUtf8(text));
    QString out;
    out.reserve(in.size() * 2);
    for (const QChar ch : in) {
        const char16_t u = ch.unicode();
        // The full-width tilde is the code page's wave dash: no ASCII letter.
        if (u >= 0xFF01 && u < 0xFF5E) {
            out += QChar(u - 0xFEE0);
        } else if (u == 0x3000) {
            out += QLatin1Char(' ');
        } else if (const auto i = full.indexOf(ch); i >= 0) {
            out += half[i];
        } else if (const auto v = voiced.indexOf(ch); v >= 0) {
            out += voicedBase[v];
            out += QChar(0xFF9E);
        } else if (const auto s = semi.indexOf(ch); s >= 0) {
            out += semiBase[s];
            out += QChar(0xFF9F);
        } else {
            out += ch;
        }
    }
    return cp932::fromUtf8(out.toStdString());
}

bool IsDomesticCallsign(std::string_view call, std::string_view prefixList)
{
    // The size test comes first so that call[2] exists. The prefix must equal a list entry
    // exactly, including case.
    if (call.size() < 3 || call[2] < '0' || call[2] > '9')
        return false;
    if (call.size() < (call[0] == '8' ? 4u : 5u))
        return false;
    const std::string_view prefix = call.substr(0, 2);
    std::size_t start = 0;
    while (start <= prefixList.size()) {
        std::size_t end = prefixList.find(',', start);
        if (end == std::string_view::npos)
            end = prefixList.size();
        if (prefixList.substr(start, end - start) == prefix)
            return true;
        start = end + 1;
    }
    return false;
}

std::string LicenceCallsign(std::string_view call)
{
    const std::size_t slash = call.find('/');
    if (slash == std::string_view::npos)
        return std::string(call);
    const std::string_view first = call.substr(0, slash);
    std::string_view second = call.substr(slash + 1);
    // A third part is ignored, and on equal lengths the first part wins.
    second = second.substr(0, second.find('/'));
    return std::string(second.size() > first.size() ? second : first);
}

// Bytes 0 to 2 are the latitude, 3 to 5 the longitude. 35, 30, 36 is 35 + 0.5 + 0.01 = 35.51, sent
// as 35.513; with bit 7 set in the seconds it is -35.51, sent as -35.507.
std::string BuildMapUrl(const unsigned char p[6], bool google, int zoom, std::string_view base)
{
    auto angle = [](const unsigned char* dms) {
        // The sign belongs to the whole angle, not to its degrees alone.
        const double v = dms[0] + dms[1] / 60.0 + (dms[2] & 0x7F) / 3600.0;
        return (dms[2] & 0x80) ? -v : v;
    };
    const double lat = angle(p) + 0.003, lon = angle(p + 3) - 0.003;
    char buf[96];
    if (google)
        std::snprintf(buf, sizeof buf, "maps/@%.7f,%.7f,%dz", lat, lon, zoom);
    else
        std::snprintf(buf, sizeof buf, "m2/%.12f,%.14f,%d", lat, lon, zoom);
    return std::string(base) + buf;
}

} // namespace nubrix
