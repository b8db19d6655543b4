// The environment settings' save rules: every value round trip through a
// new store and the loader, the keys against the table read by python3's
// configparser, refused values, the locator against hamlib's rotctl, the
// saved positions and the picture rename on real folders.
#include "core/EnvSettingsWrite.h"
#include "core/SettingsStore.h"

#include "TempIni.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace nubrix;

namespace {

// Every value away from its default.
EnvSaveInput fullInput()
{
    // The input starts from what the loader makes of an empty store, then gets changed field by
    // field. Presets set by the loader, such as some URL entries, therefore stay in the input
    // wherever no line below replaces them.
    EnvSaveInput in;
    EnvSettings& e = in.env;
    SettingsStore none(QString(), false);
    SettingsStoreAccess a(none);
    LoadEnvironmentSettings(a, e);
    e.Ins = "JN";
    e.NoQSL = "8J,8N=N";
    // Each width lies inside its own range, which differs by column: 10 to 20 for the first and 54
    // to 254 for the last. CheckEnvSave would refuse the whole input otherwise.
    e.InKeta = {15, 5, 6, 9, 8, 20, 40, 80};
    e.Area1 = "7K,7L";
    e.Area2 = "JA,JH";
    // The settings hold text as CP932 bytes, not UTF-8, so this is three characters in six bytes.
    e.Caption = "\x83\x65\x83\x58\x83\x67"; // テスト
    e.RST = "599";
    e.NoWkd = "PX";
    e.NonRcvText = "N";
    e.FSK = "RTTY";
    e.SetRST = "SSB=5*;CW=5*9";
    e.QSL = "B";
    e.Rmks1 = "rmk one";
    e.Rmks2 = "rmk two";
    // SelCall must not be empty here: without a call list the write leaves SelCl out, and the
    // colour would come back as 0.
    e.SelCall = "JA1AAA";
    e.SelCl = 0x00FF00;
    e.LSpace = 3;
    e.MessageFontSize = 14;
    // The middle value is a set of flags, 0x2A5 or 677 in all. If it were 0, AltRowColor below
    // would not survive the save and would return to its default.
    e.QCount = {25, 0x01 | 0x04 | 0x20 | 0x80 | 0x200, 0x0000FF};
    e.AltRowColor = 0x00EEEE;
    // On for 3, 6, 9 and so on up to 30, so that a shift by one place in the stored KSet list
    // shows up in the comparison.
    for (int n = 1; n <= 31; ++n)
        e.KSet(n) = n % 3 == 0;
    // KSet4 must be off: when it is on, the write deletes FontName and FontSize, and the font
    // could not come back.
    e.KSet4 = false;
    e.KSet9 = true;
    // RigComUse is indexed by the rig number itself, SrCom by the rig number less one. Rigs 1 and
    // 3 are ticked here and use COM3 and COM5. The first seven port numbers all differ, so ticking
    // another rig in a test makes no clash by accident.
    e.RigComUse = {true, true, false, true, false, false, false, false, true, false, true, false, true};
    e.SrCom = {3, 4, 5, 6, 7, 8, 9, 1, 4};
    e.Bps = {false, true, false, true, false, true, false, true, false, false, true, false, false};
    e.InChk = {true, true, false, true, false, true, true, true};
    // Longitude degrees, minutes and seconds, then the same for latitude, then the area number.
    // This is the position that the first entry of Positions spells out as text.
    e.Glid = {139, 45, 10, 35, 40, 5, 1};
    e.GlidText = "Tokyo";
    // The first and a late slot are filled with a gap between them. Slots count from 0 but their
    // keys from 1, so FreqBox[98] is stored as FreqBox99.
    e.PulDown.FreqBox[0] = "7.050";
    e.PulDown.FreqBox[98] = "1200";
    e.PulDown.ModeBox[4] = "FT8";
    e.PulDown.RmksBox[10] = "via bureau";
    // An emptied preset has to be stored as a key with no value. If the key were left out, the
    // loader would put the preset back.
    e.URL1[0] = "";
    e.URL2[0] = ""; // a preset emptied
    e.URL1[5] = "https://example.org/";
    e.URL2[5] = "Example";
    e.ShortCut[0] = 0x70;
    e.ShortCut[kShortMain] = 0x2041;
    // 0xC044 is 49220, which is more than a 16-bit signed value holds, so it becomes -16316. The
    // stored form has to bring back the negative value too.
    e.ShortCut[kShortQthKey + 21] = static_cast<std::int16_t>(0xC044);
    in.FontChosen = true;
    in.FontName = "DejaVu Sans Mono";
    in.FontSize = 11;
    in.FontColour = 0x112233;
    // Style 3 sets both style bits; it comes back as bold and italic together.
    in.FontStyle = 3;
    // Without this flag, and ShortcutsChanged below, the GridColor and ShortCut sections are not
    // written at all.
    in.GridColorsChanged = true;
    // Each colour equals its place in the list, so a swapped pair is easy to see: Jk is fifth and
    // must load as 5, Watch is last and must load as 11.
    in.Colors = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    in.ShortcutsChanged = true;
    in.Positions = {"E139,45,10 N35,40,5:Tokyo", "E135,30,0 N34,41,0:Osaka"};
    return in;
}

// Opens a second store on the file, so the values come from what was saved and not from the memory
// of the store that wrote them. The grid colours need their own load call after the main one.
EnvSettings reload(const QString& file)
{
    SettingsStore store(file, false);
    SettingsStoreAccess a(store);
    EnvSettings e;
    LoadEnvironmentSettings(a, e);
    LoadGridColors(a, e);
    return e;
}

// Gives an empty array when the file can't be opened, so a comparison with expected non-empty
// content fails for a missing file as well.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(EnvSave, EveryValueComesBackThroughANewStoreAndTheLoader)
{
    TempIni ini;
    const EnvSaveInput in = fullInput();
    // No message means the input may be saved. If fullInput ever strays out of a range, the test
    // stops here instead of in a long run of comparisons.
    ASSERT_FALSE(CheckEnvSave(in).has_value());
    WriteEnvSettings(ini, in);
    // The file has to be updated before reload, which knows the store only by its file name.
    ASSERT_TRUE(ini.store.UpdateFile());
    const EnvSettings got = reload(ini.store.FileName);
    const EnvSettings& want = in.env;
    EXPECT_EQ(got.Ins, want.Ins);
    EXPECT_EQ(got.NoQSL, want.NoQSL);
    EXPECT_EQ(got.InKeta, want.InKeta);
    EXPECT_EQ(got.Area1, "7K,7L");
    EXPECT_EQ(got.Area2, "JA,JH");
    EXPECT_EQ(got.Caption, want.Caption);
    EXPECT_EQ(got.RST, want.RST);
    EXPECT_EQ(got.NoWkd, want.NoWkd);
    // The input sets only NonRcvText; the loader derives the single character NonRcv from the
    // stored text.
    EXPECT_EQ(got.NonRcv, 'N');
    EXPECT_EQ(got.FSK, want.FSK);
    EXPECT_EQ(got.SetRST, want.SetRST);
    EXPECT_EQ(got.QSL, want.QSL);
    EXPECT_EQ(got.Rmks1, want.Rmks1);
    EXPECT_EQ(got.Rmks2, want.Rmks2);
    EXPECT_EQ(got.SelCall, want.SelCall);
    EXPECT_EQ(got.SelCl, want.SelCl);
    EXPECT_EQ(got.LSpace, 3);
    EXPECT_EQ(got.MessageFontSize, 14);
    EXPECT_EQ(got.QCount, want.QCount);
    EXPECT_EQ(got.AltRowColor, want.AltRowColor);
    // AltRowColour, spelt with a u, is a flag and not the colour compared above. The test never
    // sets it, so it has to come from the load.
    EXPECT_TRUE(got.AltRowColour);
    for (int n = 1; n <= 31; ++n)
        EXPECT_EQ(got.KSet(n), want.KSet(n)) << n;
    EXPECT_EQ(got.RigComUse, want.RigComUse);
    EXPECT_EQ(got.SrCom, want.SrCom);
    EXPECT_EQ(got.Bps, want.Bps);
    EXPECT_EQ(got.InChk, want.InChk);
    EXPECT_EQ(got.Glid, want.Glid);
    EXPECT_EQ(got.GlidText, want.GlidText);
    EXPECT_EQ(got.PulDown.FreqBox, want.PulDown.FreqBox);
    EXPECT_EQ(got.PulDown.ModeBox, want.PulDown.ModeBox);
    EXPECT_EQ(got.PulDown.RmksBox, want.PulDown.RmksBox);
    EXPECT_EQ(got.URL1, want.URL1); // the emptied preset stays empty
    EXPECT_EQ(got.URL2, want.URL2);
    EXPECT_EQ(got.ShortCut, want.ShortCut);
    EXPECT_EQ(got.GridFont.family(), QStringLiteral("DejaVu Sans Mono"));
    EXPECT_EQ(got.GridFont.pointSize(), 11);
    EXPECT_TRUE(got.GridFont.bold());
    EXPECT_TRUE(got.GridFont.italic());
    EXPECT_EQ(got.GridFontColor, 0x112233);
    EXPECT_EQ(got.Jk, 5);
    EXPECT_EQ(got.Watch, 11);
    // The saved positions are not part of EnvSettings, so they are read straight from a fresh
    // store.
    SettingsStore again(ini.store.FileName, false);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(again.ReadString("Glid", "IdoKei" + std::to_string(i), ""),
                  in.Positions[static_cast<std::size_t>(i)]);
    // The fallback "-" comes back, so two positions give two keys and no third one.
    EXPECT_EQ(again.ReadString("Glid", "IdoKei2", "-"), "-");
}

TEST(EnvSave, RulesOfTheWrite)
{
    // A case spoils or changes one thing in a good input. Its check gets both the reloaded
    // settings and the raw store, because a rule such as a deleted key can be hidden by the
    // loader's defaults.
    struct Case {
        const char* what;
        std::function<void(EnvSaveInput&)> change;
        std::function<void(const EnvSettings&, TempIni&)> check;
    };
    const Case cases[] = {
        {"short prefix lists are stored empty and the defaults return",
         [](EnvSaveInput& in) {
             // Both lists are too short to be kept. The keys stay in the file with an empty value,
             // and it is the loader that turns an empty value into the full default list.
             in.env.Area1 = " 7K";
             in.env.Area2 = "";
         },
         [](const EnvSettings& e, TempIni& ini) {
             EXPECT_EQ(ini.Get("Kankyo", "Area1"), "");
             EXPECT_TRUE(ini.Has("Kankyo", "Area1"));
             EXPECT_EQ(e.Area1, "7K,7L,7M,7N");
             EXPECT_EQ(e.Area2.substr(0, 6), "JA,JD,");
         }},
        {"an empty NoQSL stores the default", [](EnvSaveInput& in) { in.env.NoQSL = "  "; },
         [](const EnvSettings& e, TempIni&) { EXPECT_EQ(e.NoQSL, "8J,8K,8M,8N,1WAY=N"); }},
        {"the system font deletes the font keys", [](EnvSaveInput& in) { in.env.KSet4 = true; },
         [](const EnvSettings&, TempIni& ini) {
             // FontChosen is still true in this input, so KSet4 wins over a font the user has
             // picked.
             EXPECT_FALSE(ini.Has("Kankyo", "FontName"));
             EXPECT_FALSE(ini.Has("Kankyo", "FontSize"));
         }},
        {"no call list, no colour", [](EnvSaveInput& in) { in.env.SelCall.clear(); },
         [](const EnvSettings& e, TempIni& ini) {
             // The input still carries 0x00FF00; it is dropped because there are no calls left to
             // colour.
             EXPECT_FALSE(ini.Has("Kankyo", "SelCl"));
             EXPECT_EQ(e.SelCl, 0);
         }},
        {"without the alternate rows their colour returns to the default",
         [](EnvSaveInput& in) { in.env.QCount[1] = 0; },
         [](const EnvSettings& e, TempIni&) { EXPECT_EQ(e.AltRowColor, 13500365); }},
        {"a two-byte not-received mark keeps both bytes",
         [](EnvSaveInput& in) { in.env.NonRcvText = " \x81\x7E\x81\x7E"; },
         [](const EnvSettings& e, TempIni& ini) {
             // The input is a blank and the same two-byte character twice, five bytes in all. The
             // blank is dropped and one whole character is kept; cutting to a single byte would
             // leave half a character.
             EXPECT_EQ(ini.Get("Kankyo", "NonRcv"), "\x81\x7E");
             EXPECT_EQ(e.NonRcvText, "\x81\x7E");
         }},
        {"colours and shortcuts unchanged in this showing are not written",
         [](EnvSaveInput& in) {
             // The colours and shortcuts are still filled in below these flags. In a new file the
             // missing sections prove that the flags alone decide.
             in.GridColorsChanged = false;
             in.ShortcutsChanged = false;
         },
         [](const EnvSettings&, TempIni& ini) {
             EXPECT_FALSE(ini.store.SectionExists("GridColor"));
             EXPECT_FALSE(ini.store.SectionExists("ShortCut"));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case gets its own file, so a key left by one case can't satisfy or upset the next.
        TempIni ini;
        EnvSaveInput in = fullInput();
        c.change(in);
        // These inputs must be accepted: the write adjusts them quietly, unlike the values in the
        // test of refused input.
        ASSERT_FALSE(CheckEnvSave(in).has_value());
        WriteEnvSettings(ini, in);
        ASSERT_TRUE(ini.store.UpdateFile());
        c.check(reload(ini.store.FileName), ini);
    }
}

TEST(EnvSave, TheFileHoldsTheKeysOfTheTableAndNoOthers)
{
    TempIni ini;
    WriteEnvSettings(ini, fullInput());
    ASSERT_TRUE(ini.store.UpdateFile());
    QProcess py;
    // An independent reader lists the file as section/key lines. Setting optionxform to str keeps
    // the case of the keys, which configparser would otherwise lower, and turning interpolation
    // off leaves percent signs alone. Repeated keys are tolerated and so are not detected here.
    py.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral("-c"),
              QStringLiteral("import configparser,sys\n"
                             "c=configparser.RawConfigParser(strict=False,interpolation=None)\n"
                             "c.optionxform=str\n"
                             "c.read(sys.argv[1],encoding='cp932')\n"
                             "for s in c.sections():\n"
                             "  for k in c[s]: print(s+'/'+k)\n"),
              ini.store.FileName});
    ASSERT_TRUE(py.waitForFinished(30000));
    ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
    std::set<std::string> got;
    // The output ends with a newline, so the split yields an empty last piece that must not enter
    // the set.
    for (const QByteArray& l : py.readAllStandardOutput().split('\n'))
        if (!l.isEmpty())
            got.insert(l.toStdString());
    // The expected names are built by hand from the table. Comparing whole sets fails both for a
    // key that is missing and for one that is extra.
    std::set<std::string> table;
    // The message font size has no key of its own: LSpace holds the line spacing and that size as
    // a pair.
    for (const char* k : {"Ins",   "KSet",   "Caption", "RST",      "NoWkd",    "SetRST", "QSL",
                          "Area1", "Area2",  "InKeta",  "LSpace",   "Rmks1",    "Rmks2",  "SelCall",
                          "SelCl", "QCount", "NoQSL",   "FontSize", "FontName", "NonRcv", "In_Chk"})
        table.insert(std::string("Kankyo/") + k);
    table.insert("Glid/IdoKeido");
    for (int i = 0; i < 2; ++i)
        table.insert("Glid/IdoKei" + std::to_string(i));
    for (const char* k : {"Use", "SrCom", "Bps", "FSK"})
        table.insert(std::string("RigCom/") + k);
    for (const char* k : {"Main", "Dup", "List", "Jcc", "Jk", "Memp", "QTH", "UsList", "MasList", "Cfm", "Watch"})
        table.insert(std::string("GridColor/") + k);
    for (const char* k : {"PopUp", "Input", "Main", "QthKey"})
        table.insert(std::string("ShortCut/") + k);
    // Only the four filled slots of fullInput appear, numbered from 1; the empty ones leave no
    // key.
    for (const char* k : {"FreqBox1", "FreqBox99", "ModeBox5", "RmksBox11"})
        table.insert(std::string("PulDown/") + k);
    // These keys count from 0, unlike the lists above. Entries 0 to 2 are there because of the
    // presets, entry 0 even with an empty value, and 5 was set by the input.
    for (const int i : {0, 1, 2, 5}) {
        table.insert("URL1/" + std::to_string(i));
        table.insert("URL2/" + std::to_string(i));
    }
    EXPECT_EQ(got, table);
}

TEST(EnvSave, ValuesTheLoaderWouldNotKeepAreRefusedNamingFieldAndRange)
{
    struct Case {
        std::function<void(EnvSaveInput&)> change;
        const char* message;
    };
    // Each row breaks one rule of an otherwise good input, mostly one step outside a limit: 9 for
    // a lowest value of 10, or 60 for a highest of 59. Rig numbers in the messages count from 1,
    // so SrCom[2] is reported as rig 3. Line spacing has a lower limit only.
    const Case cases[] = {
        {[](EnvSaveInput& in) { in.env.InKeta[0] = 25; }, "Call欄の表示桁数は 10～20"},
        {[](EnvSaveInput& in) { in.env.InKeta[0] = 9; }, "Call欄の表示桁数は 10～20"},
        {[](EnvSaveInput& in) { in.env.InKeta[7] = 255; }, "Remarks欄の表示桁数は 54～254"},
        {[](EnvSaveInput& in) { in.env.InKeta[6] = 27; }, "QTH欄の表示桁数は 28～128"},
        {[](EnvSaveInput& in) { in.env.SrCom[2] = 0; }, "リグ3のCOM番号は 1～99"},
        {[](EnvSaveInput& in) { in.env.SrCom[6] = 100; }, "リグ7のCOM番号は 1～99"},
        {[](EnvSaveInput& in) { in.env.LSpace = 0; }, "行間は 1～"},
        {[](EnvSaveInput& in) { in.env.MessageFontSize = 4; }, "メッセージのフォントサイズは 5～72"},
        {[](EnvSaveInput& in) { in.env.Glid[1] = 60; }, "東経（分）は -59～59"},
        {[](EnvSaveInput& in) { in.env.Glid[5] = -60; }, "北緯（秒）は -59～59"},
        {[](EnvSaveInput& in) { in.env.Glid[0] = 181; }, "東経（度）は -180～180"},
        {[](EnvSaveInput& in) { in.env.Glid[3] = -91; }, "北緯（度）は -90～90"},
        {[](EnvSaveInput& in) { in.env.Glid[6] = 10; }, "初期値のエリア番号は 0～9"},
        {[](EnvSaveInput& in) { in.FontSize = 5; }, "フォントサイズは 6～72"},
        {[](EnvSaveInput& in) { in.FontSize = 73; }, "フォントサイズは 6～72"},
        {[](EnvSaveInput& in) {
             // Rigs 2 and 5 are both ticked and rig 5 is moved from COM7 to rig 2's COM4. Both
             // ticks are needed, since an unticked rig never clashes.
             in.env.RigComUse[2] = in.env.RigComUse[5] = true;
             in.env.SrCom[4] = in.env.SrCom[1];
         },
         "COM番号が他のリグと重複しています"},
    };
    for (const auto& c : cases) {
        EnvSaveInput in = fullInput();
        c.change(in);
        const auto m = CheckEnvSave(in);
        // The assertion also guards the next line, which reads through the optional.
        ASSERT_TRUE(m.has_value()) << c.message;
        EXPECT_TRUE(m->contains(QString::fromUtf8(c.message))) << m->toStdString();
    }
    // Edges that are kept pass.
    EnvSaveInput in = fullInput();
    // The lowest allowed width of every column; the load test below uses the same numbers as its
    // lower bounds.
    in.env.InKeta = {10, 3, 3, 7, 4, 12, 28, 54};
    // Each part is compared with its own range, so -180 degrees may stand beside -59 minutes.
    // Minutes and seconds carry their own sign.
    in.env.Glid = {-180, -59, 59, 90, 59, -59, 9};
    in.env.SrCom[0] = 99;
    in.env.MessageFontSize = 5;
    in.FontSize = 72;
    EXPECT_FALSE(CheckEnvSave(in).has_value());
    // A font size is not checked when the system font is used, nor the
    // message size with the standard message box.
    in.FontSize = 1;
    in.env.KSet4 = true;
    in.env.MessageFontSize = 0;
    in.env.KSet26 = true;
    EXPECT_FALSE(CheckEnvSave(in).has_value());
}

TEST(EnvSave, AbsurdStoredValuesLoadInRange)
{
    TempIni ini;
    // These are written straight into the store, past CheckEnvSave, as a hand-edited file would
    // be. The numbers include the limits of a 32-bit integer and values too large for 16 bits.
    ini.WriteString("Kankyo", "InKeta", "99999,-4,0,2147483647,-2147483648,65,129,255,");
    ini.WriteString("Kankyo", "LSpace", "-5,-3");
    // 70000 would turn into 4464 if it were cut to 16 bits, so the range has to hold for the value
    // that ends up in the field.
    ini.WriteString("RigCom", "SrCom", "0,250,-1,99,100,70000,1,");
    ini.WriteString("Kankyo", "NonRcv", "");
    const EnvSettings e = [&] {
        EnvSettings r;
        LoadEnvironmentSettings(ini, r);
        return r;
    }();
    // The test only asks that each width lands inside its column's range; whether the loader
    // clamps or takes a default is left open.
    const int lo[8] = {10, 3, 3, 7, 4, 12, 28, 54};
    const int hi[8] = {20, 12, 12, 16, 16, 64, 128, 254};
    for (int i = 0; i < 8; ++i) {
        EXPECT_GE(e.InKeta[static_cast<std::size_t>(i)], lo[i]) << i;
        EXPECT_LE(e.InKeta[static_cast<std::size_t>(i)], hi[i]) << i;
    }
    // Here the result is exact: both halves of "-5,-3" are replaced by their defaults, 6 and 12.
    EXPECT_EQ(e.LSpace, 6);
    EXPECT_EQ(e.MessageFontSize, 12);
    for (int i = 0; i < 7; ++i) {
        EXPECT_GE(e.SrCom[static_cast<std::size_t>(i)], 1) << i;
        EXPECT_LE(e.SrCom[static_cast<std::size_t>(i)], 99) << i;
    }
    // An empty mark loads as a blank, not as a zero byte.
    EXPECT_EQ(e.NonRcv, ' ');
}

TEST(EnvSave, ClashingRigPorts)
{
    EnvSettings e;
    // Ports 1 to 7 start on COM1 to COM7, so nothing clashes until a number is changed.
    for (int i = 0; i < 7; ++i)
        e.SrCom[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(i + 1);
    e.RigComUse[1] = e.RigComUse[3] = true;
    // The argument is a port number counted from 1. The result is the number of the other port
    // that shares its COM number, or 0 when there is none.
    EXPECT_EQ(ClashingRigPort(e, 1), 0);
    e.SrCom[2] = 1; // port 3 takes COM1
    EXPECT_EQ(ClashingRigPort(e, 3), 1);
    EXPECT_EQ(ClashingRigPort(e, 1), 3);
    e.RigComUse[3] = false; // unticked ports do not clash
    EXPECT_EQ(ClashingRigPort(e, 1), 0);
    EXPECT_EQ(ClashingRigPort(e, 3), 0);
    // Port numbers outside 1 to 7 give 0 and must not reach the arrays.
    EXPECT_EQ(ClashingRigPort(e, 0), 0);
    EXPECT_EQ(ClashingRigPort(e, 8), 0);
}

TEST(EnvSave, LocatorAgreesWithHamlib)
{
    struct Pos {
        // Longitude degrees, minutes and seconds, then latitude in the same order.
        int d[6];
    };
    // The fixed rows cover the corners of the globe, the zero lines and square borders. In 1°55'
    // and 57'30" both values fall exactly on a subsquare border, as those are 5' wide and 2.5'
    // high. With 0 degrees only the minutes and seconds can carry the minus sign.
    std::vector<Pos> positions = {
        {{0, 0, 0, 0, 0, 0}},      {{-180, 0, 0, -90, 0, 0}}, {{179, 59, 59, 89, 59, 59}}, {{139, 45, 0, 35, 40, 0}},
        {{-1, 0, 0, -1, 0, 0}},    {{2, 0, 0, 1, 0, 0}},      {{1, 55, 0, 0, 57, 30}},     {{-0, -5, 0, 0, -2, -30}},
        {{135, 4, 59, 34, 2, 29}}, {{-75, 0, 0, 45, 0, 0}},
    };
    // The fixed seed gives the same 300 positions on every run, so a failure can be repeated.
    // bounded leaves out its upper end: degrees of longitude stop at 179, minutes at 59.
    QRandomGenerator rng(20261214);
    for (int i = 0; i < 300; ++i)
        positions.push_back({{rng.bounded(-179, 180), rng.bounded(0, 60), rng.bounded(0, 60), rng.bounded(-89, 90),
                              rng.bounded(0, 60), rng.bounded(0, 60)}});
    // One command a position, longitude first. Ten decimals keep the printed value from slipping
    // over a square border that the double itself does not cross.
    QByteArray script;
    for (const Pos& p : positions)
        script += QStringLiteral("L %1 %2 6\n")
                      .arg(DegreesOf(p.d[0], p.d[1], p.d[2]), 0, 'f', 10)
                      .arg(DegreesOf(p.d[3], p.d[4], p.d[5]), 0, 'f', 10)
                      .toLatin1();
    QProcess rot;
    // Model 1 is hamlib's dummy rotator, so no hardware is needed, and "-" makes rotctl read its
    // commands from standard input.
    rot.start(QStringLiteral("rotctl"), {QStringLiteral("-m"), QStringLiteral("1"), QStringLiteral("-")});
    ASSERT_TRUE(rot.waitForStarted(10000)) << "rotctl (libhamlib-utils) is needed";
    rot.write(script);
    // The end of input is what lets rotctl finish; without it the wait below would run into its
    // time limit.
    rot.closeWriteChannel();
    ASSERT_TRUE(rot.waitForFinished(30000));
    std::vector<std::string> locs;
    for (const QByteArray& l : rot.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> f = l.trimmed().split(' ');
        // Only the lines with the echoed command and its result have five fields, and the locator
        // is the last of them.
        if (f.size() == 5 && f[0] == "L")
            locs.push_back(f[4].toStdString());
    }
    // Answers are matched to positions by index alone, so a single lost line would shift all that
    // follow. The counts must agree first.
    ASSERT_EQ(locs.size(), positions.size());
    for (std::size_t i = 0; i < positions.size(); ++i) {
        const Pos& p = positions[i];
        EXPECT_EQ(GridLocatorOf(DegreesOf(p.d[0], p.d[1], p.d[2]), DegreesOf(p.d[3], p.d[4], p.d[5])), locs[i])
            << p.d[0] << " " << p.d[1] << " " << p.d[2] << " / " << p.d[3] << " " << p.d[4] << " " << p.d[5];
    }
}

TEST(EnvSave, SavedPositions)
{
    // The last number, the area, is not part of a saved entry, so the comparison below covers only
    // the first six.
    const std::array<std::int16_t, 7> g{139, -5, 10, 35, 40, -1, 3};
    // The text has a colon of its own, so the parser must split at the first colon and keep the
    // rest whole.
    const std::string entry = PositionEntry(g, "Home:QTH");
    EXPECT_EQ(entry, "E139,-5,10 N35,40,-1:Home:QTH");
    std::array<std::int16_t, 7> back{};
    std::string text;
    ASSERT_TRUE(ParsePositionEntry(entry, back, text));
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(back[static_cast<std::size_t>(i)], g[static_cast<std::size_t>(i)]);
    EXPECT_EQ(text, "Home:QTH");
    EXPECT_FALSE(ParsePositionEntry("garbage", back, text));
    std::vector<std::string> list;
    // Of E0 to E54 the list keeps the newest 50, so E0 to E4 drop off the front and E5 comes
    // first. Adding E10 again removes the old one, which keeps the size at 50.
    for (int i = 0; i < 55; ++i)
        AddPosition(list, "E" + std::to_string(i));
    AddPosition(list, "E10"); // a duplicate moves to the end
    ASSERT_EQ(list.size(), 50u);
    EXPECT_EQ(list.front(), "E5");
    EXPECT_EQ(list.back(), "E10");
    EXPECT_EQ(std::count(list.begin(), list.end(), "E10"), 1);
}

namespace {

// Each file holds its own original path, so a test can tell later whether a file was overwritten
// by another one.
void touch(const QString& path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(path.toUtf8());
}

} // namespace

TEST(JpegRename, TargetNamesAndSuffixes)
{
    // An empty target means the name is left alone. A number after a blank is padded to two
    // places, no number gives 00, and the extension keeps its case. Names that already have the
    // underscore, are not jpg or have too long a call are passed over.
    const std::pair<const char*, const char*> cases[] = {
        {"JA1ABC 1.jpg", "JA1ABC_01.jpg"},
        {"JA1ABC 12.jpg", "JA1ABC_12.jpg"},
        {"JA1ABC.jpg", "JA1ABC_00.jpg"},
        {"JH1A 3.JPG", "JH1A_03.JPG"},
        {"JA1ABC_1.jpg", ""},
        {"JA1ABC 1.png", ""},
        {"JA1ABCDEFG.jpg", ""},
        {"7N4XYZW 2.jpg", "7N4XYZW_02.jpg"},
    };
    for (const auto& [from, to] : cases)
        EXPECT_EQ(JpegTargetName(QString::fromLatin1(from)), QString::fromLatin1(to)) << from;
    // The suffix is a two-digit number in base 36 with the digits 0 to 9 and A to Z. 35 is the
    // last with a leading 0, 36 gives "10", and 1295 is the last that fits.
    EXPECT_EQ(JpegSuffix(0), QStringLiteral("00"));
    EXPECT_EQ(JpegSuffix(9), QStringLiteral("09"));
    EXPECT_EQ(JpegSuffix(10), QStringLiteral("0A"));
    EXPECT_EQ(JpegSuffix(35), QStringLiteral("0Z"));
    EXPECT_EQ(JpegSuffix(36), QStringLiteral("10"));
    EXPECT_EQ(JpegSuffix(36 * 36 - 1), QStringLiteral("ZZ"));
    EXPECT_EQ(JpegSuffix(36 * 36), QString());
}

TEST(JpegRename, RealFolders)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("sub")));
    touch(root + QStringLiteral("/JA1ABC 1.jpg"));
    touch(root + QStringLiteral("/JA1ABC_01.jpg")); // taken: the next suffix is used
    touch(root + QStringLiteral("/JA1ABC_02.jpg"));
    touch(root + QStringLiteral("/sub/JH1XYZ 5.jpg"));
    touch(root + QStringLiteral("/keep_me.jpg"));
    // A link back up the tree is not followed.
    ASSERT_EQ(::symlink(root.toLocal8Bit().constData(), (root + QStringLiteral("/sub/loop")).toLocal8Bit().constData()),
              0);
    // The wanted suffix 01 and the next one, 02, are taken, so the first picture must become 03.
    // The walk also enters sub, where 5 is free and becomes 05.
    const JpegRenameResult r = RenameJpegFiles(root);
    EXPECT_TRUE(r.Failure.isEmpty()) << r.Failure.toStdString();
    EXPECT_EQ(r.Renamed, 2);
    EXPECT_TRUE(QFile::exists(root + QStringLiteral("/JA1ABC_03.jpg")));
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("/JA1ABC 1.jpg")));
    // The content is still the file's own path, so the existing picture was not replaced.
    EXPECT_EQ(fileBytes(root + QStringLiteral("/JA1ABC_01.jpg")), (root + QStringLiteral("/JA1ABC_01.jpg")).toUtf8());
    EXPECT_TRUE(QFile::exists(root + QStringLiteral("/sub/JH1XYZ_05.jpg")));
    EXPECT_EQ(JpegRenameMessage(root, r), root + QStringLiteral("\r\rJPEG画像 2ファイルをリネームしました。"));
    // A second run finds nothing to do, because renamed files no longer match the pattern.
    const JpegRenameResult again = RenameJpegFiles(root);
    EXPECT_EQ(again.Renamed, 0);
    EXPECT_EQ(JpegRenameMessage(root, again),
              root + QStringLiteral("\r\rリネームすべきJPEG画像は見つかりませんでした。"));
}

TEST(JpegRename, EverySuffixTakenStopsAndNamesTheFile)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    // Fills all 1296 suffixes from 00 to ZZ, so no free name is left for this call.
    for (int n = 0; n < 36 * 36; ++n)
        touch(root + QStringLiteral("/JA1ABC_") + JpegSuffix(n) + QStringLiteral(".jpg"));
    touch(root + QStringLiteral("/JA1ABC 1.jpg"));
    // This one could be renamed without trouble, so a count of 0 shows that the walk really
    // stopped before it.
    touch(root + QStringLiteral("/JA2XYZ 1.jpg"));
    const JpegRenameResult r = RenameJpegFiles(root);
    EXPECT_EQ(r.Renamed, 0); // the walk stops at the first failure (JA1ABC sorts first)
    EXPECT_TRUE(r.Failure.contains(QStringLiteral("JA1ABC 1.jpg"))) << r.Failure.toStdString();
    EXPECT_TRUE(QFile::exists(root + QStringLiteral("/JA1ABC 1.jpg")));
    EXPECT_EQ(fileBytes(root + QStringLiteral("/JA1ABC_ZZ.jpg")), (root + QStringLiteral("/JA1ABC_ZZ.jpg")).toUtf8());
    EXPECT_TRUE(JpegRenameMessage(root, r).contains(QStringLiteral("リネームできませんでした")));
}

TEST(JpegRename, ReadOnlyFolderNamesTheFailure)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    touch(root + QStringLiteral("/JA1ABC 1.jpg"));
    // Mode 0555 takes away the write right that a rename needs, but lets every user list the
    // folder, including the child below. The mode is put back before the checks so that the
    // temporary folder can be deleted.
    ASSERT_EQ(::chmod(root.toLocal8Bit().constData(), 0555), 0);
    JpegRenameResult r;
    if (::geteuid() == 0) {
        // Root writes into any folder: the walk runs as nobody in a child.
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(pipeFds[0]);
            // The group has to go first: once the user id is given up, the process may no longer
            // change its group. The child leaves by _exit throughout, so it never runs the
            // parent's cleanup or the remaining tests.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(2);
            const JpegRenameResult c = RenameJpegFiles(root);
            // The result crosses the pipe as the count, a newline and the failure text; the parent
            // splits it at the first newline.
            const QByteArray text = QByteArray::number(c.Renamed) + '\n' + c.Failure.toUtf8();
            const bool ok = ::write(pipeFds[1], text.constData(), static_cast<std::size_t>(text.size())) == text.size();
            ::_exit(ok ? 0 : 3);
        }
        ::close(pipeFds[1]);
        QByteArray text;
        char buf[512];
        // read returns 0 only when no write end is open any more, which is why the parent has
        // closed its own copy first.
        for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;)
            text.append(buf, n);
        ::close(pipeFds[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        // Exit code 2 means the child could not change its user, 3 that the pipe write fell short.
        // In both cases the text is not usable.
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        const int nl = static_cast<int>(text.indexOf('\n'));
        r.Renamed = text.left(nl).toInt();
        r.Failure = QString::fromUtf8(text.mid(nl + 1));
    } else {
        r = RenameJpegFiles(root);
    }
    ::chmod(root.toLocal8Bit().constData(), 0755);
    EXPECT_EQ(r.Renamed, 0);
    EXPECT_TRUE(r.Failure.contains(QStringLiteral("JA1ABC 1.jpg"))) << r.Failure.toStdString();
    EXPECT_TRUE(QFile::exists(root + QStringLiteral("/JA1ABC 1.jpg")));
}
