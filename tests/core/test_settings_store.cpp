/*
 * Checks a settings store that keeps its sections either as INI text in a file or as values under
 * a registry key. File tests typically put raw bytes into a temporary folder, open a store, change
 * it in memory and compare the file once UpdateFile or the destructor has saved it. Registry
 * writes need no save: a second store on the same key sees them at once. The root set by
 * registry::setRoot outlives the stores, so tests that change it reset it.
 */
#include "core/SettingsStore.h"
#include "test_settings_store_box.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace nubrix;

namespace {

// The folder is a fixture member, so it outlives every store declared in a test body: a store that
// saves in its destructor still finds its folder.
class IniFile : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString path(const char* name = "store.ini") const { return dir.filePath(name); }

    void put(const std::string& bytes, const char* name = "store.ini") const
    {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }

    std::string get(const char* name = "store.ini") const
    {
        QFile f(path(name));
        if (!f.open(QIODevice::ReadOnly))
            return "<missing>";
        return f.readAll().toStdString();
    }

    // Inode and modification time: a rewrite through rename changes the inode.
    std::pair<ino_t, timespec> identity(const char* name = "store.ini") const
    {
        struct stat st { };
        EXPECT_EQ(::stat(QFile::encodeName(path(name)).constData(), &st), 0);
        return {st.st_ino, st.st_mtim};
    }
    static bool same(const std::pair<ino_t, timespec>& a, const std::pair<ino_t, timespec>& b)
    {
        return a.first == b.first && a.second.tv_sec == b.second.tv_sec && a.second.tv_nsec == b.second.tv_nsec;
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(IniFile, ReadRules)
{
    struct Case {
        const char* why;
        std::string text;
        std::string section, ident, want;
    };
    // "DEF" comes back only when nothing was found; a key with an empty value gives "" instead. In
    // the ']' case 0x83 is a CP932 lead byte that takes the ']' as its second byte, so the line is
    // no header and k=1 stays in A. Likewise the 0x41 after 0x83 is not the letter A, and folding
    // it to 0x61 would match another character.
    const Case cases[] = {
        {"plain", "[A]\r\nk=v\r\n", "A", "k", "v"},
        {"names ignore case", "[Sec]\r\nFreq=7\r\n", "sEC", "FREQ", "7"},
        {"first of repeated sections", "[A]\r\nk=1\r\n[B]\r\n[a]\r\nk=2\r\nj=3\r\n", "A", "k", "1"},
        {"later repeat is never read", "[A]\r\nk=1\r\n[a]\r\nj=3\r\n", "A", "j", "DEF"},
        {"leading blanks kept, trailing cut", "[A]\r\nk=  v \t \r\n", "A", "k", "  v"},
        {"ident is not trimmed", "[A]\r\n k=v\r\nm =w\r\n", "A", "m", "DEF"},
        {"blank before the header", "[A]\r\nk=1\r\n [B]\r\nm=2\r\n", "B", "m", "DEF"},
        {"... so the line stays in A", "[A]\r\nk=1\r\n [B]\r\nm=2\r\n", "A", "m", "2"},
        {"blank after the header", "[A]\r\n[B] \r\nm=2\r\n", "A", "m", "2"},
        {"lines before any section", "x=0\r\n[A]\r\n", "A", "x", "DEF"},
        {"comment dropped", "[A]\r\n;k=1\r\nk=2\r\n", "A", "k", "2"},
        {"LF line ends", "[A]\nk=v\n", "A", "k", "v"},
        {"empty value is not the default", "[A]\r\nk=\r\n", "A", "k", ""},
        {"missing section", "[A]\r\nk=1\r\n", "B", "k", "DEF"},
        {"value holds '='", "[A]\r\nk=a=b\r\n", "A", "k", "a=b"},
        {"line without '='", "[A]\r\nk\r\n", "A", "k", "DEF"},
        {"']' as a trail byte ends no header", "[A]\r\n[X\x83]\r\nk=1\r\n", "A", "k", "1"},
        {"trail bytes are not folded", "[A]\r\n\x83\x41=1\r\n", "A", "\x83\x61", "DEF"},
        {"CP932 names", "[\x93\xfa\x96\x7b]\r\n\x83\x41=\x83\x5c\r\n", "\x93\xfa\x96\x7b", "\x83\x41", "\x83\x5c"},
    };
    for (const auto& c : cases) {
        put(c.text);
        const SettingsStore ini(path(), false);
        EXPECT_EQ(ini.ReadString(c.section, c.ident, "DEF"), c.want) << c.why;
    }
}

TEST_F(IniFile, IntegersAndBoolsPerBackEnd)
{
    QTemporaryDir reg;
    registry::setRoot(reg.path());
    struct Case {
        std::string text;
        int file, registry;
    };
    // With the default 5, the file back end gives 0 for text here that isn't a whole decimal
    // integer, even empty text, while the registry back end falls back to 5 and also reads hex.
    // 0xFFFFFFFF fills 32 bits and comes out as -1; 99999999999 fits no int, giving 0 and 5.
    const Case cases[] = {
        {"12", 12, 12},   {"-3", -3, -3},        {" 7", 7, 7}, {"abc", 0, 5},   {"0x10", 0, 16},
        {"0XfF", 0, 255}, {"0xFFFFFFFF", 0, -1}, {"", 0, 5},   {"12abc", 0, 5}, {"99999999999", 0, 5},
    };
    {
        // An empty file name makes a store that lives in memory only. The inner block destroys
        // both stores before the root is reset below.
        SettingsStore file(QString(), false);
        SettingsStore regIni(QStringLiteral("Software\\NUBRIX\\Vemox"), true);
        for (const auto& c : cases) {
            file.WriteString("N", "v", c.text);
            regIni.WriteString("N", "v", c.text);
            EXPECT_EQ(file.ReadInteger("N", "v", 5), c.file) << c.text;
            EXPECT_EQ(regIni.ReadInteger("N", "v", 5), c.registry) << c.text;
        }
        for (SettingsStore* ini : {&file, &regIni}) {
            EXPECT_EQ(ini->ReadInteger("N", "none", 5), 5);
            EXPECT_EQ(ini->ReadInteger("None", "v", -9), -9);
            ini->WriteInteger("N", "i", -42);
            EXPECT_EQ(ini->ReadString("N", "i", ""), "-42");
            ini->WriteBool("N", "b", true);
            EXPECT_EQ(ini->ReadString("N", "b", ""), "1");
            EXPECT_TRUE(ini->ReadBool("N", "b", false));
            ini->WriteBool("N", "b", false);
            EXPECT_FALSE(ini->ReadBool("N", "b", true));
            ini->WriteString("N", "b", "2");
            EXPECT_TRUE(ini->ReadBool("N", "b", false));
            EXPECT_TRUE(ini->ReadBool("N", "missing", true));
        }
    }
    // The root is shared by the whole process and reg is deleted on return, so a later test would
    // otherwise work below a folder that is gone.
    registry::setRoot(QString());
}

TEST_F(IniFile, WritesGiveTheFileFormat)
{
    put("[A]\r\nk=1\r\nFreq=7\r\n");
    {
        SettingsStore ini(path(), false);
        ini.WriteString("b", "x", "\x93\xfa\x96\x7b"); // new section at the end
        ini.WriteString("a", "freq", "14"); // "Freq" and "freq" are one ident
        ini.WriteString("A", "n", "");
    }
    // The replaced key keeps its place but takes the new spelling, Freq=7 becoming freq=14, while
    // the section keeps the [A] of the file although it was addressed as "a". An empty value is
    // written as n=, and each section ends with a blank line.
    EXPECT_EQ(get(), "[A]\r\nk=1\r\nfreq=14\r\nn=\r\n\r\n[b]\r\nx=\x93\xfa\x96\x7b\r\n\r\n");
}

TEST_F(IniFile, LineBreaksCannotInjectLines)
{
    struct Case {
        std::string section, ident, value;
    };
    // Each field in turn carries a break that, if written raw, would start a header or a key line
    // of its own when the file is read back.
    const Case cases[] = {
        {"S", "k", "a\r\n[Evil]\r\nbad=1"}, {"S", "k", "x\ny=1"},   {"S", "k", "v\r"},
        {"S\r\n[Evil]", "k", "1"},          {"S", "k\r\nbad", "1"},
    };
    for (const auto& c : cases) {
        QFile::remove(path());
        {
            SettingsStore ini(path(), false);
            ini.WriteString(c.section, c.ident, c.value);
        }
        const SettingsStore back(path(), false);
        EXPECT_FALSE(back.SectionExists("Evil")) << c.value;
        EXPECT_EQ(back.ReadString("S", "bad", "DEF"), "DEF");
        EXPECT_EQ(back.ReadString("S", "y", "DEF"), "DEF");
        ASSERT_EQ(back.Sections.size(), 1u);
        EXPECT_EQ(back.Sections[0].lines.size(), 1u) << c.value;
    }
    SettingsStore ini(path(), false);
    // CR and LF each turn into one blank, hence two between a and b, and the value in memory
    // changes at once, before a save.
    ini.WriteString("S", "k", "a\r\nb");
    EXPECT_EQ(ini.ReadString("S", "k", ""), "a  b");
}

TEST_F(IniFile, DeletingAndErasing)
{
    put("[A]\r\nk=1\r\nm=2\r\n[B]\r\nz=0\r\n[a]\r\nk=3\r\n");
    SettingsStore ini(path(), false);
    // Only the first [A] is searched, so k=3 in the later [a] stays hidden and the read gives the
    // default.
    ini.DeleteKey("a", "K");
    EXPECT_EQ(ini.ReadString("A", "k", "DEF"), "DEF");
    ini.WriteOrDelete("A", "m", "");
    EXPECT_EQ(ini.ReadString("A", "m", "DEF"), "DEF");
    ini.WriteOrDelete("A", "m", "5");
    EXPECT_EQ(ini.ReadString("A", "m", "DEF"), "5");
    // Erasing takes every section of the name: the repeat does not come back.
    ini.EraseSection("A");
    EXPECT_FALSE(ini.SectionExists("A"));
    EXPECT_EQ(ini.ReadString("A", "k", "DEF"), "DEF");
    EXPECT_EQ(ini.BuildText(), "[B]\r\nz=0\r\n\r\n");
}

TEST_F(IniFile, UnchangedStoresLeaveTheFileAlone)
{
    // The text is already in the form the store writes, so a needless save would leave equal
    // bytes; only the identity can reveal it.
    put("[A]\r\nk=1\r\n\r\n");
    auto before = identity();
    {
        SettingsStore ini(path(), false);
        ini.WriteOrDelete("A", "missing", "");
        ini.WriteString("A", "k", "1"); // the same value again
        EXPECT_TRUE(ini.UpdateFile());
    }
    EXPECT_TRUE(same(before, identity()));

    // Comments and LF line ends survive until something really changes.
    const std::string commented = "; my notes\n[A]\nk=1\n\n[B]\n";
    put(commented);
    before = identity();
    {
        SettingsStore ini(path(), false);
    }
    EXPECT_TRUE(same(before, identity()));
    EXPECT_EQ(get(), commented);
    {
        SettingsStore ini(path(), false);
        ini.WriteString("B", "n", "2");
    }
    EXPECT_FALSE(same(before, identity()));
    // One real change rewrites the whole file from the parsed sections, so the comment is lost and
    // LF becomes CRLF.
    EXPECT_EQ(get(), "[A]\r\nk=1\r\n\r\n[B]\r\nn=2\r\n\r\n");
}

TEST_F(IniFile, ChangeFileNameAndMissingFiles)
{
    {
        SettingsStore ini(path("new.ini"), false); // missing: an empty store
        EXPECT_TRUE(ini.Sections.empty());
        ini.WriteString("A", "k", "1");
        ini.ChangeFileName(path("copy.ini")); // writes new.ini first
        EXPECT_EQ(get("new.ini"), "[A]\r\nk=1\r\n\r\n");
        EXPECT_EQ(get("copy.ini"), "<missing>");
    } // the first UpdateFile on the new name always writes
    EXPECT_EQ(get("copy.ini"), "[A]\r\nk=1\r\n\r\n");

    SettingsStore memory(QString(), false);
    memory.WriteString("A", "k", "1");
    const SeenBox box = watchBox([&] { EXPECT_FALSE(memory.UpdateFile()); });
    EXPECT_FALSE(box.shown);
    memory.EraseSection("A"); // nothing left to write at the end
}

TEST_F(IniFile, FailedWriteKeepsOldFileAndTellsTheUser)
{
    put("[A]\r\nk=old\r\n\r\n");
    SettingsStore ini(path(), false);
    const std::string saved = ini.SavedText;
    ini.WriteString("A", "k", std::string(20000, 'x'));

    // A full disk, made real by a file-size limit.
    struct rlimit limit { };
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    // Going past the limit raises SIGXFSZ, which ends the process by default; when it is ignored,
    // the write fails with an error the store can handle.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = limit;
    // Only the soft limit drops, since a process without privileges can't raise a lowered hard
    // limit again. The new text of about 20000 bytes can't fit in 4096.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    bool ok = true;
    const SeenBox box = watchBox([&] { ok = ini.UpdateFile(); });
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // Limit and handler go back before any check of the result, so a failed check can't leave them
    // in force for later writes.
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(ok);
    ASSERT_TRUE(box.shown);
    EXPECT_EQ(box.text, QStringLiteral("以下のファイルが書き込めません！\n\n") + path());
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(get(), "[A]\r\nk=old\r\n\r\n");
    EXPECT_EQ(ini.SavedText, saved);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"store.ini"});
    EXPECT_EQ(ini.ReadString("A", "k", "").size(), 20000u); // memory keeps the values

    EXPECT_TRUE(ini.UpdateFile()); // room again: written
    // The frame is 5 bytes for the header line, 2 for k= and 4 for the two line ends, which makes
    // 11.
    EXPECT_EQ(get().size(), 20000u + 11); // "[A]\r\nk=" ... "\r\n\r\n"
}

TEST_F(IniFile, ReadOnlyFolder)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root";
    put("[A]\r\nk=old\r\n\r\n");
    SettingsStore ini(path(), false);
    ini.WriteString("A", "k", "new");
    // Without write permission on the folder no file can be created or renamed in it, though
    // store.ini itself stays writable. The old text surviving shows that the store doesn't fall
    // back to writing in place.
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    bool ok = true;
    const SeenBox box = watchBox([&] { ok = ini.UpdateFile(); });
    // Put back before the store is destroyed: its destructor tries to save again, and the folder
    // must also be writable for QTemporaryDir to clean up.
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(box.shown);
    EXPECT_EQ(get(), "[A]\r\nk=old\r\n\r\n");
}

TEST_F(IniFile, ReadOnlyOrLinkedFile)
{
    // A read-only INI is refused with the message even though its folder
    // would let a rename replace it; a linked INI is written where it lies.
    put("[A]\r\nk=old\r\n\r\n", "real.ini");
    ASSERT_EQ(::symlink("real.ini", QFile::encodeName(path()).constData()), 0);
    SettingsStore ini(path(), false);
    EXPECT_EQ(ini.ReadString("A", "k", ""), "old");
    ini.WriteString("A", "k", "new");
    ASSERT_TRUE(QFile::setPermissions(path("real.ini"), QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    bool ok = true;
    const SeenBox box = watchBox([&] { ok = ini.UpdateFile(); });
    EXPECT_FALSE(ok);
    ASSERT_TRUE(box.shown);
    EXPECT_EQ(box.text, QStringLiteral("以下のファイルが書き込めません！\n\n") + path());
    EXPECT_EQ(get("real.ini"), "[A]\r\nk=old\r\n\r\n");
    EXPECT_EQ(ini.ReadString("A", "k", ""), "new");

    ASSERT_TRUE(QFile::setPermissions(path("real.ini"), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    EXPECT_TRUE(ini.UpdateFile());
    // A rename over store.ini would have replaced the link with a plain file and left real.ini
    // old.
    EXPECT_TRUE(QFileInfo(path()).isSymLink());
    EXPECT_EQ(get("real.ini"), "[A]\r\nk=new\r\n\r\n");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
              (QStringList{"real.ini", "store.ini"}));
}

TEST_F(IniFile, Codes)
{
    struct Case {
        std::string text, stored;
    };
    // Two bytes make one unit, first byte low, written in decimal and closed by x: "ab" is 97 + 98
    // * 256 = 25185. An odd last byte stands alone, as 99x for c, and 0x93 0xfa gives 147 + 250 *
    // 256 = 64147.
    const Case cases[] = {
        {"ab", "25185x"}, {"a", "97x"}, {"abc", "25185x99x"}, {"", ""}, {"\x93\xfa", "64147x"}, // low byte first
    };
    SettingsStore ini(QString(), false);
    for (const auto& c : cases) {
        ini.WriteCodes("LGets", "Pass", c.text);
        EXPECT_EQ(ini.ReadString("LGets", "Pass", "DEF"), c.stored) << c.text;
        EXPECT_EQ(ini.ReadCodes("LGets", "Pass"), c.text) << c.stored;
    }
    struct Read {
        std::string stored, text;
    };
    // Stored text that WriteCodes would not produce. Reading stops at the first unit that has no
    // closing x, isn't a number or exceeds 16 bits, as 70000 does, and keeps what came before.
    const Read reads[] = {
        {"25185x99xjunk", "abc"}, // text after the last x ignored
        {"25185x99", "ab"},       {"25185x0x99x", "ab"}, // a zero unit ends the text
        {"97x98x", "a"}, // so does the zero high byte of a unit below 256
        {"256x97x", ""}, // a unit whose low byte is zero adds nothing
        {"abcx97x", ""},          {"x97x", ""},          {"70000x", ""},
    };
    for (const auto& r : reads) {
        ini.WriteString("LGets", "Pass", r.stored);
        EXPECT_EQ(ini.ReadCodes("LGets", "Pass"), r.text) << r.stored;
    }
    EXPECT_EQ(ini.ReadCodes("LGets", "Missing"), "");

    // What WriteCodes accepts reads back whole; longer texts are cut at a
    // character boundary.
    std::string longText;
    for (int i = 0; i < 1023; ++i)
        longText += static_cast<char>('A' + i % 26);
    ini.WriteCodes("LGets", "Pass", longText);
    EXPECT_EQ(ini.ReadCodes("LGets", "Pass"), longText);
    ini.WriteCodes("LGets", "Pass", longText + "more");
    EXPECT_EQ(ini.ReadCodes("LGets", "Pass"), longText);
    // 1024 bytes in all, one over the limit of 1023. Cutting there would leave the lead byte 0x93
    // alone, so the whole character goes and 1022 bytes remain.
    std::string kanji = std::string(1022, 'a') + "\x93\xfa";
    ini.WriteCodes("LGets", "Pass", kanji);
    EXPECT_EQ(ini.ReadCodes("LGets", "Pass"), std::string(1022, 'a'));
}

class RegistryIni : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        registry::setRoot(dir.path());
    }
    // gtest runs TearDown even when an ASSERT ends the test body early, so the shared root is
    // reset in that case too.
    void TearDown() override { registry::setRoot(QString()); }
    QTemporaryDir dir;
};

TEST_F(RegistryIni, WritesGoToTheKeyAtOnce)
{
    SettingsStore ini(QStringLiteral("Software\\NUBRIX\\Vemox"), true);
    EXPECT_TRUE(ini.UseRegistry);
    EXPECT_TRUE(ini.Registry.isOpen());
    EXPECT_TRUE(ini.FileName.endsWith(QStringLiteral("/test_core.ini")));
    ini.WriteString("Win", "XY", "1,2,3,4 ");
    ini.WriteString("Win", "Multi", "a\r\nb");
    ini.WriteString("\x93\xfa\x96\x7b", "\x83\x41", "v");

    // Opened on the same key in other letter case and never refreshed, so each read below shows
    // that the write reached the key without a save.
    const SettingsStore other(QStringLiteral("software\\nubrix\\VEMOX"), true);
    EXPECT_EQ(other.ReadString("win", "xy", "DEF"), "1,2,3,4 "); // blanks kept as stored
    EXPECT_EQ(other.ReadString("Win", "Multi", "DEF"), "a\r\nb");
    EXPECT_EQ(other.ReadString("\x93\xfa\x96\x7b", "\x83\x41", "DEF"), "v");
    EXPECT_EQ(other.ReadString("Win", "none", "DEF"), "DEF");
    EXPECT_EQ(other.ReadString("None", "XY", "DEF"), "DEF");
    EXPECT_EQ(registry::RegKey::open(registry::Hive::CurrentUser, "Software\\NUBRIX\\Vemox\\Win").readValue("XY"),
              "1,2,3,4 ");

    ini.WriteOrDelete("Win", "XY", "");
    EXPECT_EQ(other.ReadString("Win", "XY", "DEF"), "DEF");
    ini.WriteString("Win", "XY", "");
    EXPECT_EQ(other.ReadString("Win", "XY", "DEF"), "");
    ini.DeleteKey("Win", "XY");
    EXPECT_EQ(other.ReadString("Win", "XY", "DEF"), "DEF");
    EXPECT_TRUE(other.SectionExists("WIN"));
    ini.EraseSection("win");
    EXPECT_FALSE(other.SectionExists("Win"));
    EXPECT_TRUE(ini.UpdateFile());

    ini.WriteCodes("LGets", "Pass", "ab");
    EXPECT_EQ(other.ReadString("LGets", "Pass", ""), "25185x");
    EXPECT_EQ(other.ReadCodes("LGets", "Pass"), "ab");
}

TEST_F(RegistryIni, ProfileIntComesFromTheProgramsIniFile)
{
    SettingsStore ini(QStringLiteral("Software\\NUBRIX\\Input"), true);
    ini.FileName = dir.filePath("prog.ini");
    ini.WriteString("Opt", "N", "99"); // in the key, not in the file
    QFile f(ini.FileName);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Opt]\r\nN= 12 \r\nHex=0x10\r\nNeg=-4\r\nJunk=abc\r\nEmpty=\r\n[opt]\r\nLate=1\r\n");
    f.close();
    struct Case {
        const char* ident;
        int want;
    };
    // N is 12 from the file, blanks around it ignored, not the 99 in the key. Junk and hex give 0,
    // an empty value gives the default 7, and Late is missed because it sits in the second [opt].
    const Case cases[] = {{"N", 12}, {"Hex", 0}, {"Neg", -4}, {"Junk", 0}, {"Empty", 7}, {"Late", 7}, {"None", 7}};
    for (const auto& c : cases)
        EXPECT_EQ(ini.ReadProfileInt("opt", c.ident, 7), c.want) << c.ident;
    EXPECT_EQ(ini.ReadInteger("Opt", "N", 7), 99);

    SettingsStore file(ini.FileName, false); // file back-end: ReadInteger
    EXPECT_EQ(file.ReadProfileInt("Opt", "Hex", 7), 0);
    EXPECT_EQ(file.ReadProfileInt("Opt", "Empty", 7), 0);
}

TEST_F(RegistryIni, KeyThatCannotBeOpenedReadsAsDefaults)
{
    QFile blocker(dir.filePath("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The root is a plain file now, so no key folder can be created below it and opening the key
    // fails.
    registry::setRoot(dir.filePath("file"));
    SettingsStore ini(QStringLiteral("Software\\NUBRIX\\Vemox"), true);
    EXPECT_FALSE(ini.Registry.isOpen());
    ini.WriteString("Win", "XY", "1");
    EXPECT_EQ(ini.ReadString("Win", "XY", "DEF"), "DEF");
    EXPECT_EQ(ini.ReadInteger("Win", "XY", 3), 3);
    ini.EraseSection("Win");
    EXPECT_TRUE(ini.UpdateFile());
}
