// The environment settings dialog's rules without widgets: checks and
// writing of Save, the locator, saved positions and the picture rename.
#include "core/EnvSettingsWrite.h"

#include "platform/TextCodec.h"
#include "platform/text/Cp932.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace nubrix {

namespace {

constexpr const char* kEnvSection = "Kankyo";
// Stored by WriteEnvSettings when the trimmed NoQSL text is empty, so a blank field puts this list
// back.
constexpr const char* kNoQslDefault = "8J,8K,8M,8N,1WAY=N";

// Both ends belong to the range: lo and hi themselves pass outsideRange.
struct Limit {
    const char* field;
    int lo, hi;
};

// Field names as the dialog labels them.
constexpr Limit kKetaLimits[8] = {{"Call", 10, 20}, {"His", 3, 12},   {"My", 3, 12},    {"Freq", 7, 16},
                                  {"Mode", 4, 16},  {"Name", 12, 64}, {"QTH", 28, 128}, {"Remarks", 54, 254}};

// The arguments fill the lowest marker left, one after the other, so field must hold no %1 to %99
// of its own.
QString rangeMessage(const QString& field, int lo, int hi)
{
    return QStringLiteral("%1は %2～%3 の範囲で指定してください。").arg(field).arg(lo).arg(hi);
}

// Blanks and control characters cut at both ends, as the dialog's Trim.
std::string trimBlanks(const std::string& s)
{
    // The bytes are compared unsigned; as signed char, the bytes of Japanese text from 0x80 up
    // would count as below the blank and be cut. A text of blanks only ends with a equal to b and
    // gives an empty string.
    std::size_t a = 0, b = s.size();
    while (a < b && static_cast<unsigned char>(s[a]) <= ' ')
        ++a;
    while (b > a && static_cast<unsigned char>(s[b - 1]) <= ' ')
        --b;
    return s.substr(a, b - a);
}

bool outsideRange(int v, int lo, int hi) { return v < lo || v > hi; }

std::string firstCharacter(const std::string& text)
{
    const std::string t = trimBlanks(text);
    if (t.empty())
        return t;
    // A CP932 lead byte takes its second byte along, so a double-byte mark is not cut in half. A
    // lead byte with nothing behind it is returned alone.
    const std::size_t len = cp932::isLeadByte(static_cast<unsigned char>(t[0])) && t.size() > 1 ? 2 : 1;
    return t.substr(0, len);
}

// flags[0] becomes bit 0: with flags 0 and 2 set the result is 1 + 4 = 5. count has to stay below
// 32 for the shift to fit an int.
int bitsOf(const bool* flags, int count)
{
    int v = 0;
    for (int i = 0; i < count; ++i)
        if (flags[i])
            v |= 1 << i;
    return v;
}

} // namespace

// The checks run in a fixed order and the first refusal returns, so one message is shown even when
// several values are out of range. Nothing is written here.
std::optional<QString> CheckEnvSave(const EnvSaveInput& in)
{
    const EnvSettings& e = in.env;
    for (int i = 0; i < 8; ++i) {
        const Limit& l = kKetaLimits[i];
        if (outsideRange(e.InKeta[static_cast<std::size_t>(i)], l.lo, l.hi))
            return rangeMessage(QStringLiteral("%1欄の表示桁数").arg(QLatin1String(l.field)), l.lo, l.hi);
    }
    // Elements 0 to 6 of SrCom are the COM numbers of rigs 1 to 7; elements 7 and 8 hold speed
    // choices and have their own range below.
    for (int i = 0; i < 7; ++i)
        if (outsideRange(e.SrCom[static_cast<std::size_t>(i)], 1, 99))
            return rangeMessage(QStringLiteral("リグ%1のCOM番号").arg(i + 1), 1, 99);
    for (int i = 7; i < 9; ++i)
        if (outsideRange(e.SrCom[static_cast<std::size_t>(i)], 0, 4))
            return rangeMessage(QStringLiteral("通信速度"), 0, 4);
    // Runs after the number ranges, so a clash is reported only between valid COM numbers. Ports
    // count from 1 here, unlike the SrCom index.
    for (int port = 1; port <= 7; ++port)
        if (ClashingRigPort(e, port))
            return QStringLiteral("COM番号が他のリグと重複しています");
    if (e.LSpace < 1)
        return rangeMessage(QStringLiteral("行間"), 1, 999);
    // With KSet26 set the size is not checked; WriteEnvSettings then stores 12 for a size below 5.
    if (!e.KSet26 && outsideRange(e.MessageFontSize, 5, 72))
        return rangeMessage(QStringLiteral("メッセージのフォントサイズ"), 5, 72);
    if (outsideRange(e.Glid[0], -180, 180))
        return rangeMessage(QStringLiteral("東経（度）"), -180, 180);
    if (outsideRange(e.Glid[3], -90, 90))
        return rangeMessage(QStringLiteral("北緯（度）"), -90, 90);
    // parts and at run in parallel: at[i] is the Glid element that parts[i] names. Glid holds east
    // degrees, minutes, seconds in 0 to 2, north in 3 to 5 and the area number in 6.
    const char* const parts[4] = {"東経（分）", "東経（秒）", "北緯（分）", "北緯（秒）"};
    const int at[4] = {1, 2, 4, 5};
    // Minutes and seconds carry their own sign, because DegreesOf adds the three parts as they
    // are.
    for (int i = 0; i < 4; ++i)
        if (outsideRange(e.Glid[static_cast<std::size_t>(at[i])], -59, 59))
            return rangeMessage(QString::fromUtf8(parts[i]), -59, 59);
    if (outsideRange(e.Glid[6], 0, 9))
        return rangeMessage(QStringLiteral("初期値のエリア番号"), 0, 9);
    // Checked under the same condition under which WriteEnvSettings stores the chosen font, so an
    // unused size cannot block Save.
    if (in.FontChosen && !e.KSet4 && outsideRange(in.FontSize, 6, 72))
        return rangeMessage(QStringLiteral("フォントサイズ"), 6, 72);
    if (e.QCount[0] < 0)
        return rangeMessage(QStringLiteral("交信数"), 0, 2147483647);
    return std::nullopt;
}

void WriteEnvSettings(IniAccess& ini, const EnvSaveInput& in)
{
    const EnvSettings& e = in.env;
    // 1. Ins, NoQSL, field widths.
    ini.WriteString(kEnvSection, "Ins", e.Ins);
    std::string noQsl = trimBlanks(e.NoQSL);
    ini.WriteString(kEnvSection, "NoQSL", noQsl.empty() ? kNoQslDefault : noQsl);
    std::string keta;
    // Every width is followed by a comma, the last one too: widths 10 and 3 give "10,3,".
    for (const auto w : e.InKeta)
        keta += std::to_string(w) + ",";
    ini.WriteString(kEnvSection, "InKeta", keta);
    // 2. The grid font.
    if (e.KSet4) {
        // KSet4 wins over a font chosen in the same showing: both font keys are emptied. With
        // neither KSet4 nor a new choice, the stored font keys stay untouched.
        ini.WriteOrDelete(kEnvSection, "FontName", "");
        ini.WriteOrDelete(kEnvSection, "FontSize", "");
    } else if (in.FontChosen) {
        ini.WriteOrDelete(kEnvSection, "FontName", in.FontName);
        ini.WriteOrDelete(kEnvSection, "FontSize",
                          std::to_string(in.FontSize) + "," + std::to_string(in.FontColour) + "," +
                              std::to_string(in.FontStyle));
    }
    // 3. Prefix lists: fewer than 3 characters stored empty (the loader's default returns).
    for (const auto& [key, value] : {std::pair{"Area1", &e.Area1}, std::pair{"Area2", &e.Area2}}) {
        const std::string t = trimBlanks(*value);
        // The length is counted in bytes after trimming: " JA " counts as 2 and is stored empty,
        // "JA1" as 3 and is kept.
        ini.WriteString(kEnvSection, key, t.size() < 3 ? std::string() : t);
    }
    // 4. Texts.
    ini.WriteString(kEnvSection, "Caption", e.Caption);
    ini.WriteString(kEnvSection, "RST", e.RST);
    ini.WriteString(kEnvSection, "NoWkd", e.NoWkd);
    ini.WriteString(kEnvSection, "SetRST", e.SetRST);
    ini.WriteString(kEnvSection, "QSL", e.QSL);
    ini.WriteString(kEnvSection, "Rmks1", e.Rmks1);
    ini.WriteString(kEnvSection, "Rmks2", e.Rmks2);
    ini.WriteOrDelete(kEnvSection, "SelCall", e.SelCall);
    // The colour belongs to SelCall, so without a SelCall its key is emptied as well.
    ini.WriteOrDelete(kEnvSection, "SelCl", e.SelCall.empty() ? std::string() : std::to_string(e.SelCl));
    // 5. Spacing and the message-box font size.
    ini.WriteString(kEnvSection, "LSpace",
                    std::to_string(std::max(0, e.LSpace)) + "," +
                        std::to_string(e.MessageFontSize < 5 ? 12 : e.MessageFontSize));
    // 6. Counted QSOs, option bits and the two colours.
    ini.WriteString(kEnvSection, "QCount",
                    std::to_string(e.QCount[0]) + "," + std::to_string(e.QCount[1]) + "," +
                        std::to_string(e.QCount[2]) + "," +
                        std::to_string((e.QCount[1] & 0x80) ? e.AltRowColor : 13500365));
    // 7. Marks, options, rig ports and windows.
    ini.WriteString(kEnvSection, "NonRcv", firstCharacter(e.NonRcvText));
    // Option n sits in bit n - 1: options 1 and 3 give 1 + 4 = 5. Option 31 lands in bit 30, which
    // leaves the sign bit free.
    int kset = 0;
    for (int n = 1; n <= 31; ++n)
        if (e.KSet(n))
            kset |= 1 << (n - 1);
    ini.WriteString(kEnvSection, "KSet", std::to_string(kset));
    // The flags are taken from element 0, so port 1 is bit 1, not bit 0: ports 1 and 3 alone give
    // 2 + 8 = 10.
    ini.WriteString("RigCom", "Use", std::to_string(bitsOf(e.RigComUse.data(), 13)));
    std::string srcom;
    for (const auto v : e.SrCom)
        srcom += std::to_string(v) + ",";
    ini.WriteString("RigCom", "SrCom", srcom);
    ini.WriteString("RigCom", "Bps", std::to_string(bitsOf(e.Bps.data(), 13)));
    ini.WriteString("RigCom", "FSK", e.FSK);
    // Starts at element 1, so InChk[1] is bit 0 and InChk[5] is bit 4; InChk[0] is not part of the
    // value.
    ini.WriteString(kEnvSection, "In_Chk", std::to_string(bitsOf(e.InChk.data() + 1, 5)));
    // 8. Colours and shortcuts only when changed in this showing.
    if (in.GridColorsChanged) {
        const GridColors& c = in.Colors;
        const std::pair<const char*, std::int32_t> colours[11] = {
            {"Main", c.Main},       {"Dup", c.Dup},   {"List", c.List},  {"Jcc", c.Jcc},
            {"Jk", c.Jk},           {"Memp", c.Memp}, {"QTH", c.QTH},    {"UsList", c.UsList},
            {"MasList", c.MasList}, {"Cfm", c.Cfm},   {"Watch", c.Watch}};
        for (const auto& [key, v] : colours)
            ini.WriteString("GridColor", key, std::to_string(v));
    }
    if (in.ShortcutsChanged) {
        // Each group is a stretch of the one ShortCut array, given as first index and number of
        // entries. The order inside a stretch is the order in the stored list.
        const std::pair<const char*, std::pair<int, int>> groups[4] = {{"PopUp", {kShortPopUp, 17}},
                                                                       {"Input", {kShortInput, 21}},
                                                                       {"Main", {kShortMain, 16}},
                                                                       {"QthKey", {kShortQthKey, 22}}};
        for (const auto& [key, range] : groups) {
            std::string list;
            // The 16-bit codes are written unsigned: a code with the top bit set, held as -32731,
            // is stored as 32805 and not with a minus sign.
            for (int i = 0; i < range.second; ++i)
                list +=
                    std::to_string(static_cast<std::uint16_t>(e.ShortCut[static_cast<std::size_t>(range.first + i)])) +
                    ",";
            ini.WriteString("ShortCut", key, list);
        }
    }
    // 9. Pull-down lists, own position, saved positions, links.
    for (int i = 0; i < kPullDowns; ++i) {
        // These key names count from 1, so element 0 goes to "FreqBox1"; the IdoKei and URL keys
        // further down count from 0.
        const std::string n = std::to_string(i + 1);
        ini.WriteOrDelete("PulDown", "FreqBox" + n, e.PulDown.FreqBox[static_cast<std::size_t>(i)]);
        ini.WriteOrDelete("PulDown", "ModeBox" + n, e.PulDown.ModeBox[static_cast<std::size_t>(i)]);
        ini.WriteOrDelete("PulDown", "RmksBox" + n, e.PulDown.RmksBox[static_cast<std::size_t>(i)]);
    }
    std::string ido;
    for (const auto g : e.Glid)
        ido += std::to_string(g) + ",";
    // The number list already ends in a comma, so the text follows after ",:".
    ini.WriteString("Glid", "IdoKeido", ido + ":" + e.GlidText);
    // All 50 slots are visited, not just the filled ones; otherwise entries of a longer earlier
    // list would remain behind a shortened one.
    for (int i = 0; i < 50; ++i) {
        const std::string v =
            i < static_cast<int>(in.Positions.size()) ? in.Positions[static_cast<std::size_t>(i)] : "";
        ini.WriteOrDelete("Glid", "IdoKei" + std::to_string(i), v);
    }
    for (int i = 0; i < kUserLinks; ++i) {
        const std::string n = std::to_string(i);
        const auto& url = e.URL1[static_cast<std::size_t>(i)];
        const auto& caption = e.URL2[static_cast<std::size_t>(i)];
        // A preset emptied by the user stays empty: deleting it would bring the preset back.
        if (i < 3) {
            ini.WriteString("URL1", n, url);
            ini.WriteString("URL2", n, caption);
        } else {
            ini.WriteOrDelete("URL1", n, url);
            ini.WriteOrDelete("URL2", n, caption);
        }
    }
}

// RigComUse is indexed by the port itself, SrCom by port - 1. With ports 2 and 5 ticked on COM 3,
// port 2 gives 5 and port 5 gives 2; among several clashes the lowest other port is returned. An
// unticked port or one outside 1 to 7 gives 0.
int ClashingRigPort(const EnvSettings& env, int port)
{
    if (port < 1 || port > 7 || !env.RigComUse[static_cast<std::size_t>(port)])
        return 0;
    for (int other = 1; other <= 7; ++other)
        if (other != port && env.RigComUse[static_cast<std::size_t>(other)] &&
            env.SrCom[static_cast<std::size_t>(other - 1)] == env.SrCom[static_cast<std::size_t>(port - 1)])
            return other;
    return 0;
}

// The sign is not carried over from d: 33.5 degrees south is -33, -30, 0. For 135, 30, 36 the sum
// is 135 + 0.5 + 0.01 = 135.51.
double DegreesOf(int d, int m, int s) { return d + m / 60.0 + s / 3600.0; }

// Each pair of characters divides the remainder of the pair before: fields of 20 by 10 degrees,
// then tenths, then 24ths. For 139.7 east and 35.68 north, x is 15.985 and y 12.568, giving "PM";
// fx 9.85 and fy 5.68 give "95"; 0.85 * 24 = 20.4 and 0.68 * 24 = 16.32 give "UQ".
std::string GridLocatorOf(double lon, double lat)
{
    // The tiny surplus lifts a position lying exactly on a square's edge over it; without it,
    // rounding could leave the value just below and floor would pick the neighbouring square.
    const double x = (lon + 180.00000000001) / 20.0;
    const double y = (lat + 90.00000000001) / 10.0;
    const double fx = (x - std::floor(x)) * 10.0;
    const double fy = (y - std::floor(y)) * 10.0;
    const auto letter = [](double v, int count, char base) {
        // The clamp keeps the outer edge inside the alphabet: 180 degrees east gives x = 18, which
        // becomes index 17, "R".
        return static_cast<char>(base + std::clamp(static_cast<int>(std::floor(v)), 0, count - 1));
    };
    std::string gl;
    gl += letter(x, 18, 'A');
    gl += letter(y, 18, 'A');
    gl += letter(fx, 10, '0');
    gl += letter(fy, 10, '0');
    gl += letter((fx - std::floor(fx)) * 24.0, 24, 'A');
    gl += letter((fy - std::floor(fy)) * 24.0, 24, 'A');
    return gl;
}

std::string PositionEntry(const std::array<std::int16_t, 7>& g, const std::string& text)
{
    char buf[96];
    // Only the six angles are stored, the area number g[6] is not. Six 16-bit numbers need at most
    // 36 characters, so the buffer holds them with the punctuation.
    std::snprintf(buf, sizeof buf, "E%d,%d,%d N%d,%d,%d:", g[0], g[1], g[2], g[3], g[4], g[5]);
    return buf + text;
}

bool ParsePositionEntry(const std::string& entry, std::array<std::int16_t, 7>& g, std::string& text)
{
    int v[6];
    int used = 0;
    // sscanf does not count %n and returns 6 even when the closing colon is missing; used staying
    // 0 shows that case. Otherwise used is the index just behind the colon. On failure g and text
    // are left as they were.
    if (std::sscanf(entry.c_str(), "E%d,%d,%d N%d,%d,%d:%n", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &used) != 6 ||
        used == 0)
        return false;
    // Clamped before narrowing, so a large number does not wrap into a plausible angle. g[6] keeps
    // its value.
    for (int i = 0; i < 6; ++i)
        g[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(std::clamp(v[i], -32768, 32767));
    text = entry.substr(static_cast<std::size_t>(used));
    return true;
}

void AddPosition(std::vector<std::string>& list, const std::string& entry)
{
    // Adding a known entry again moves it to the end. entry must not refer to an element of list,
    // since the erase shifts and destroys elements.
    list.erase(std::remove(list.begin(), list.end(), entry), list.end());
    list.push_back(entry);
    // The oldest entries stand in front and are dropped first.
    if (list.size() > 50)
        list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(list.size() - 50));
}

// Two base-36 digits: 10 is "0A", 36 is "10" and 1295 = 35 * 36 + 35 is "ZZ".
QString JpegSuffix(int n)
{
    static const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    if (n < 0 || n >= 36 * 36)
        return {};
    return QString(QChar::fromLatin1(kDigits[n / 36])) + QChar::fromLatin1(kDigits[n % 36]);
}

// Every name returned contains "_", so a picture already renamed is passed over in a later run.
QString JpegTargetName(const QString& name)
{
    if (!name.endsWith(QLatin1String(".jpg"), Qt::CaseInsensitive) || name.contains(QLatin1Char('_')))
        return {};
    const int dot = static_cast<int>(name.size()) - 4;
    QString stem = name.left(dot);
    const int blank = static_cast<int>(stem.indexOf(QLatin1Char(' ')));
    // Only the first blank counts, and only among the first eight characters. Without one there, a
    // stem of up to seven characters gets the "_" appended: "JA1ABC.jpg" becomes "JA1ABC_00.jpg".
    // Longer stems keep their name.
    if (blank >= 0 && blank <= 7)
        stem = stem.left(blank) + QLatin1Char('_') + stem.mid(blank + 1);
    else if (dot <= 7)
        stem += QLatin1Char('_');
    else
        return {};
    const int under = static_cast<int>(stem.indexOf(QLatin1Char('_')));
    QString tail = stem.mid(under + 1);
    // Short tails are filled with zeros to two characters; longer ones stay, as in
    // "JA1ABC_tower.jpg".
    while (tail.size() < 2)
        tail.prepend(QLatin1Char('0'));
    return stem.left(under + 1) + tail + name.mid(dot);
}

namespace {

// 0 done, EEXIST taken, else the error; the target is never replaced.
int renameNoReplace(const QByteArray& from, const QByteArray& to)
{
    // The kernel checks for the target and renames in one step, so a file created in between is
    // not overwritten, as it could be with a separate exists test.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    // These two codes mean that the flag or the call is not supported; any other error, EEXIST
    // included, is final.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without the flag: a hard link refuses an existing name as well.
    if (::link(from.constData(), to.constData()) != 0)
        return errno;
    // If the old name cannot be removed, the new link is taken away again, so the file does not
    // end up under two names. errno is saved first because the second unlink may change it.
    if (::unlink(from.constData()) != 0) {
        const int e = errno;
        ::unlink(to.constData());
        return e;
    }
    return 0;
}

} // namespace

JpegRenameResult RenameJpegFiles(const QString& folder)
{
    JpegRenameResult r;
    // Collected first, so that renamed files are not met again; links to
    // folders are not entered (they may lead back up the tree).
    QStringList files;
    QDirIterator it(folder, {QStringLiteral("*")}, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (!JpegTargetName(it.fileName()).isEmpty())
            files << it.filePath();
    }
    // Sorted so that the suffixes given on clashes follow the path order and not the order in
    // which the folder happens to be read.
    files.sort();
    for (const QString& path : files) {
        const QFileInfo fi(path);
        const QString target = JpegTargetName(fi.fileName());
        const int under = static_cast<int>(target.indexOf(QLatin1Char('_')));
        const QString head = target.left(under + 1);
        const QString rest = target.mid(under + 1);
        const QString ext = rest.right(4);
        const QString tail = rest.left(rest.size() - 4);
        QString name = target;
        // On a clash the numbering goes on behind the picture's own number: tail "01" sets next to
        // 2, so "02" is tried first. A two-character tail that is no suffix leaves next at 0 and
        // starts at "00".
        int next = 0;
        if (tail.size() == 2)
            for (int n = 0; n < 36 * 36; ++n)
                if (JpegSuffix(n) == tail.toUpper()) {
                    next = n + 1;
                    break;
                }
        // Tries the plain target first, then one suffix after the other, until a name is free,
        // another error occurs or JpegSuffix runs past "ZZ". A tail that is not two characters
        // long has no suffixes to try, so its first clash ends the run.
        for (;;) {
            const int e = renameNoReplace(QFile::encodeName(path), QFile::encodeName(fi.dir().filePath(name)));
            if (e == 0) {
                ++r.Renamed;
                break;
            }
            // The whole run stops here; files renamed before keep their new names and stay counted
            // in Renamed.
            if (e != EEXIST) {
                r.Failure = path + QStringLiteral("\r") + QString::fromLocal8Bit(std::strerror(e));
                return r;
            }
            const QString suffix = tail.size() == 2 ? JpegSuffix(next++) : QString();
            if (suffix.isEmpty()) {
                r.Failure = path + QStringLiteral("\r変更後の名前（～ZZ）がすべて使われています。");
                return r;
            }
            name = head + suffix + ext;
        }
    }
    return r;
}

QString JpegRenameMessage(const QString& folder, const JpegRenameResult& r)
{
    QString text = folder;
    // A failure before the first rename reports 0 files here, since the other text would claim
    // that there was nothing to rename.
    if (r.Renamed > 0 || !r.Failure.isEmpty())
        text += QStringLiteral("\r\rJPEG画像 %1ファイルをリネームしました。").arg(r.Renamed);
    else
        text += QStringLiteral("\r\rリネームすべきJPEG画像は見つかりませんでした。");
    if (!r.Failure.isEmpty())
        text += QStringLiteral("\r\rリネームできませんでした：\r") + r.Failure;
    return text;
}

} // namespace nubrix
