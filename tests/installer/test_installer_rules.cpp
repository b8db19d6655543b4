// The installer's rules without windows: command line, copy argument,
// folder texts, free space, the uninstall entry's text, the list of files
// and the desktop entries.
#include "InstallerTestSupport.h"
#include "installer/CommandLine.h"
#include "installer/DesktopEntries.h"
#include "installer/FolderRules.h"
#include "installer/Installer.h"
#include "installer/SetupInf.h"
#include "platform/TextCodec.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace nubrix;
using namespace installertest;

// Both spellings of a command are covered: the letter and its argument as two arguments, or joined
// by a blank in one. One leading slash may stand before the letter. R counts in either case, but a
// small v is no version. A text that fits no command, such as "copy" or "//V1", ends up as a plain
// Install with nothing set.
TEST(InstallerCommandLine, ModesAndArguments)
{
    // An x without a path falls back to Install instead of starting the second stage with nothing
    // to work on. The joined form "x /home/op/my log/nubrix-install" is cut at the first blank, so
    // the blank inside the path survives. The 6 after /r does not show up in Argument.
    struct Case {
        QStringList args;
        InstallerMode mode;
        QString argument, version;
    } cases[] = {
        {{}, InstallerMode::Install, {}, {}},
        {{"/V1.23"}, InstallerMode::Install, {}, "1.23"},
        {{"V1.23"}, InstallerMode::Install, {}, "1.23"},
        {{"v1.23"}, InstallerMode::Install, {}, {}},
        {{"r"}, InstallerMode::UninstallStage1, {}, {}},
        {{"/R"}, InstallerMode::UninstallStage1, {}, {}},
        {{"/r", "6"}, InstallerMode::UninstallStage1, {}, {}},
        {{"x", "/home/op/Nubrix/nubrix-install"}, InstallerMode::UninstallStage2, "/home/op/Nubrix/nubrix-install", {}},
        {{"x /home/op/my log/nubrix-install"}, InstallerMode::UninstallStage2, "/home/op/my log/nubrix-install", {}},
        {{"x"}, InstallerMode::Install, {}, {}},
        {{"/c", "JA1XYZ/Nubrixw//home/op/JA1XYZ"}, InstallerMode::Copy, "JA1XYZ/Nubrixw//home/op/JA1XYZ", {}},
        {{"c JA1XYZ/Nubrixw//home/op/JA1XYZ"}, InstallerMode::Copy, "JA1XYZ/Nubrixw//home/op/JA1XYZ", {}},
        {{"copy"}, InstallerMode::Install, {}, {}},
        {{"//V1"}, InstallerMode::Install, {}, {}},
    };
    for (const auto& c : cases) {
        const InstallerCommand cmd = ParseInstallerCommand(c.args);
        EXPECT_EQ(cmd.Mode, c.mode) << c.args.join(' ').toStdString();
        EXPECT_EQ(cmd.Argument, c.argument) << c.args.join(' ').toStdString();
        EXPECT_EQ(cmd.Version, c.version) << c.args.join(' ').toStdString();
    }
}

// Name and program end at the first and second slash, and the rest is the folder, whatever slashes
// it holds. "JA1XYZ/Nubrixw//tmp/a/JA1XYZ" therefore gives "/tmp/a/JA1XYZ" with its own leading
// slash. An empty part makes the whole argument incomplete: "JA1XYZ//tmp/x" has no program,
// "JA1XYZ/Nubrixw/" no folder.
TEST(InstallerCommandLine, CopyArgumentSplitsAtTheFirstTwoSlashes)
{
    struct Case {
        QString arg;
        bool complete;
        QString name, program, folder;
    } cases[] = {
        {"JA1XYZ/Nubrixw//tmp/a/JA1XYZ", true, "JA1XYZ", "Nubrixw", "/tmp/a/JA1XYZ"},
        {"OP2/prog/D:\\OP2", true, "OP2", "prog", "D:\\OP2"},
        {"家族局/Nubrixw//home/家族", true, "家族局", "Nubrixw", "/home/家族"},
        {"JA1XYZ/Nubrixw", false, {}, {}, {}},
        {"JA1XYZ", false, {}, {}, {}},
        {"/Nubrixw//tmp/x", false, {}, {}, {}},
        {"JA1XYZ//tmp/x", false, {}, {}, {}},
        {"JA1XYZ/Nubrixw/", false, {}, {}, {}},
        {"", false, {}, {}, {}},
    };
    for (const auto& c : cases) {
        const CopyTarget t = SplitCopyArgument(c.arg);
        EXPECT_EQ(t.Complete, c.complete) << c.arg.toStdString();
        // For a refused argument just the Complete flag is settled; what the other fields then
        // hold is left open here.
        if (c.complete) {
            EXPECT_EQ(t.Name, c.name);
            EXPECT_EQ(t.Program, c.program);
            EXPECT_EQ(t.Folder, c.folder);
        }
    }
}

TEST(InstallerFolder, FolderTextsOnTheFolderPage)
{
    TempHome home;
    ScriptedUi ui;
    Installer inst(ui, home.Path() + QStringLiteral("/rel/nubrix-install"));
    // 5 GiB is far above the 100 MiB at which the installer asks, so the space question cannot add
    // a message to the ones compared below. The cast comes before the shift because 5 << 30 does
    // not fit in a 32-bit int.
    inst.FreeBytes = [](const QString&) { return std::uint64_t(5) << 30; };
    ASSERT_TRUE(WriteFile(home.Path() + QStringLiteral("/afile"), "x"));
    const QString badPath =
        QStringLiteral("「C:\\Nubrix」のように、ドライブ名も含めた正しいパス名を指定してください。");
    struct Case {
        QString text;
        bool accepted;
        QString message; // the one message shown, if any
    } cases[] = {
        {"Nubrix", false, badPath},
        {"~/Nubrix", false, badPath},
        {"/", false, badPath},
        {"//", false, badPath},
        {"", false, badPath},
        {home.Path() + "/afile", false,
         home.Path() + "/afile - 同じ名前のファイルが既に存在するのでフォルダが作成できません。"},
        {home.Path() + "/afile/sub", false,
         home.Path() + "/afile - 同じ名前のファイルが既に存在するのでフォルダが作成できません。"},
        // Even the superuser cannot make a folder here.
        {"/proc/nubrix-test/Nubrix", false, "/proc/nubrix-test のフォルダ作成に失敗しました。"},
        {home.Path() + "/new/Nubrix", true, {}},
        {home.Path() + "/", true, {}},
    };
    // One installer and one ui serve the whole table, so the messages and the folder are set back
    // before each text.
    for (const auto& c : cases) {
        ui.Messages.clear();
        // The marker shows that a refused text leaves InstallFolder alone. An accepted one
        // replaces it, written with the closing slash that the rest of the installer's paths are
        // joined to.
        inst.InstallFolder = QStringLiteral("/unchanged/");
        EXPECT_EQ(inst.AcceptFolder(c.text), c.accepted) << c.text.toStdString();
        EXPECT_EQ(ui.Messages, c.message.isEmpty() ? QStringList() : QStringList{c.message}) << c.text.toStdString();
        EXPECT_EQ(inst.InstallFolder, c.accepted ? FolderWithSlash(c.text) : QStringLiteral("/unchanged/"));
    }
    // The try leaves the levels above and removes the last one again.
    EXPECT_TRUE(QFileInfo(home.Path() + "/new").isDir());
    EXPECT_FALSE(QFileInfo::exists(home.Path() + "/new/Nubrix"));
}

// The limit is 100 MiB, or 104,857,600 bytes: one byte less brings the question, exactly that much
// does not. When asked, the operator's answer decides whether the folder is accepted.
TEST(InstallerFolder, LowFreeSpaceAsks)
{
    TempHome home;
    // The rows with enough space still have IDNO waiting as the answer. Their acceptance proves
    // that the question was not put, since a No would have refused the folder.
    struct Case {
        std::uint64_t free;
        int answer;
        bool asked, accepted;
    } cases[] = {
        {50ull << 20, IDYES, true, true},  {50ull << 20, IDNO, true, false}, {(100ull << 20) - 1, IDNO, true, false},
        {100ull << 20, IDNO, false, true}, {5ull << 30, IDNO, false, true},
    };
    for (const auto& c : cases) {
        ScriptedUi ui;
        ui.Answers = {c.answer};
        Installer inst(ui, home.Path() + QStringLiteral("/rel/nubrix-install"));
        QString seenAt;
        inst.FreeBytes = [&](const QString& p) {
            seenAt = p;
            return c.free;
        };
        EXPECT_EQ(inst.AcceptFolder(home.Path() + QStringLiteral("/Nubrix")), c.accepted) << c.free;
        // The text was given without a closing slash, yet the measure sees one: the folder is
        // brought into its final form before the space is looked up.
        EXPECT_EQ(seenAt, home.Path() + QStringLiteral("/Nubrix/"));
        EXPECT_EQ(ui.Messages.size(), c.asked ? 1 : 0) << c.free;
        if (c.asked) {
            // The shift by 20 gives whole megabytes, rounded down: 50 << 20 is shown as 50, and
            // one byte under the limit as 99.
            EXPECT_EQ(ui.Messages.front(),
                      QStringLiteral("指定されたドライブの残り容量が %1メガバイトしかありません。\r\r"
                                     "かまわずにインストールしますか？")
                          .arg(c.free >> 20));
        }
    }
    // The real measure of a real folder.
    EXPECT_GT(FreeBytesAt(home.Path() + QStringLiteral("/not/yet")), 0u);
}

// The entry's text is the quoted program path, then /r and the flags. Reading it back must give
// the folder with its closing slash, with or without quotes around the path. The flags 2 and 4 are
// kept, while 0, 1 and a missing number are read as 6, which is both together. A bare program name
// holds no folder and is refused.
TEST(InstallerEntry, UninstallStringGoesAndComesBack)
{
    EXPECT_EQ(UninstallString("/home/op/Nubrix/", "nubrix-install", 6), "\"/home/op/Nubrix/nubrix-install\" /r 6");
    struct Case {
        QString text;
        bool ok;
        QString folder;
        int flags;
    } cases[] = {
        {"\"/home/op/Log/Nubrix/nubrix-install\" /r 4", true, "/home/op/Log/Nubrix/", 4},
        {"\"/home/op/Log/Nubrix/nubrix-install\" /r 2", true, "/home/op/Log/Nubrix/", 2},
        {"\"/home/op/Log/Nubrix/nubrix-install\" /r 1", true, "/home/op/Log/Nubrix/", 6},
        {"\"/home/op/Log/Nubrix/nubrix-install\" /r 0", true, "/home/op/Log/Nubrix/", 6},
        {"\"/home/op/Log/Nubrix/nubrix-install\"", true, "/home/op/Log/Nubrix/", 6},
        {"\"/home/op/my log/nubrix-install\" /r 6", true, "/home/op/my log/", 6},
        {"/opt/nubrix/nubrix-install /r 4", true, "/opt/nubrix/", 4},
        {"nubrix-install /r 4", false, {}, 0},
    };
    for (const auto& c : cases) {
        QString folder;
        // No row expects -1, so a parser that reports success without setting the flags is caught.
        int flags = -1;
        EXPECT_EQ(ParseUninstallString(c.text, folder, flags), c.ok) << c.text.toStdString();
        if (c.ok) {
            EXPECT_EQ(folder, c.folder) << c.text.toStdString();
            EXPECT_EQ(flags, c.flags) << c.text.toStdString();
        }
    }
}

// Entries come out in the order of their numbers, not of their lines. The second [install] part,
// in small letters, is joined to the first: its 4 fills the gap before 5, but its 1 loses to the 1
// read earlier. In [Group] the empty 4= ends the list, so 5=y,z is left out and three entries
// remain.
TEST(InstallerList, EntriesOfTheList)
{
    // The parser takes bytes, and the text is turned into CP932 so that the Japanese group name is
    // read from that encoding. Blanks around numbers, equal signs and commas are there on purpose
    // and must not reach the values.
    const SetupInf inf = ParseSetupInf(toCp932Bytes(QStringLiteral("; list\r\n[Install]\r\n1=Nubrixw\r\n"
                                                                   "2 = help/a.html , doc/a.html\r\n3=,old.txt\r\n"
                                                                   "5=after a gap\r\n[Group]\r\n"
                                                                   "1=Vemox NUBRIX,Nubrixw\r\n"
                                                                   "2=ヘルプ,help/index.html,-F\r\n"
                                                                   "3=x,Nubrixw, /F\r\n4=\r\n5=y,z\r\n"
                                                                   "[install]\r\n4=later\r\n1=not the first\r\n")));
    ASSERT_EQ(inf.Install.size(), 5u);
    ASSERT_EQ(inf.Group.size(), 3u);
    // Without a comma the one name serves as both source and destination.
    const InstallEntry a = ParseInstallEntry(inf.Install[0]);
    EXPECT_EQ(a.Source, "Nubrixw");
    EXPECT_EQ(a.Destination, "Nubrixw");
    const InstallEntry b = ParseInstallEntry(inf.Install[1]);
    EXPECT_EQ(b.Source, "help/a.html");
    EXPECT_EQ(b.Destination, "doc/a.html");
    // Nothing before the comma leaves the source empty; it is not filled in from the destination.
    const InstallEntry c = ParseInstallEntry(inf.Install[2]);
    EXPECT_TRUE(c.Source.isEmpty());
    EXPECT_EQ(c.Destination, "old.txt");
    EXPECT_EQ(inf.Install[3], "later"); // from the section's second part
    EXPECT_EQ(inf.Install[4], "after a gap");

    const GroupEntry g2 = ParseGroupEntry(inf.Group[1]);
    EXPECT_EQ(g2.Name, QStringLiteral("ヘルプ"));
    EXPECT_EQ(g2.Target, "help/index.html");
    EXPECT_EQ(g2.Arguments, "-F");
    // The third part " /F" is dropped, whereas "-F" of the entry before was kept as an argument.
    const GroupEntry g3 = ParseGroupEntry(inf.Group[2]);
    EXPECT_EQ(g3.Target, "Nubrixw");
    EXPECT_TRUE(g3.Arguments.isEmpty());

    // The path is tidied first and judged afterwards: "./help//a.html" becomes "help/a.html", but
    // "help/../../a.txt" climbs out of the folder. Absolute paths are refused, and so are
    // "help/..", "." and the empty text, which name the folder itself and no file in it.
    struct Case {
        QString dest;
        QString inside; // empty: refused
    } paths[] = {
        {"a.txt", "a.txt"},
        {"help/a.html", "help/a.html"},
        {"./help//a.html", "help/a.html"},
        {"../a.txt", {}},
        {"help/../../a.txt", {}},
        {"help/..", {}},
        {"/etc/passwd", {}},
        {"", {}},
        {".", {}},
        {"..\\a.txt", "..\\a.txt"}, // a backslash is part of the name here
    };
    for (const auto& p : paths)
        EXPECT_EQ(PathInsideFolder(p.dest).value_or(QString()), p.inside) << p.dest.toStdString();
}

// The last entry also proves that numbers are ordered by value. Ordered as text, 10000 would come
// before 2, and f9999 would be at the end.
TEST(InstallerList, TenThousandEntriesAreRead)
{
    QByteArray text = "[Install]\n";
    for (int n = 1; n <= 10000; ++n)
        text += QByteArray::number(n) + "=f" + QByteArray::number(n) + "\n";
    const SetupInf inf = ParseSetupInf(text);
    ASSERT_EQ(inf.Install.size(), 10000u);
    EXPECT_EQ(inf.Install.back(), "f10000");
}

// Two rules of the desktop entry format lie on top of each other. Inside quotes a dollar or quote
// sign gets a backslash, and that backslash is doubled again because the line is a string value,
// so a$b has two backslashes in the file. A percent sign is doubled since it would start a field
// code. An empty argument needs its quotes, or it would vanish.
TEST(InstallerDesktop, ExecArgumentsAreQuoted)
{
    struct Case {
        QString arg, exec;
    } cases[] = {
        {"/home/op/Nubrix/Nubrixw", "/home/op/Nubrix/Nubrixw"},
        {"/home/op/my log/Nubrixw", "\"/home/op/my log/Nubrixw\""},
        {"/home/op/a$b", "\"/home/op/a\\\\$b\""},
        {"/home/op/100%", "/home/op/100%%"},
        {"/home/op/a\"b", "\"/home/op/a\\\\\"b\""},
        {"", "\"\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExecArgument(c.arg), c.exec) << c.arg.toStdString();
}

TEST(InstallerDesktop, EntriesPassTheValidator)
{
    QTemporaryDir dir;
    // The blank, the dollar and the brackets in the folder's name force quoting and escaping in
    // both entries.
    const QString folder = dir.path() + QStringLiteral("/my $log (1)/");
    ASSERT_TRUE(WriteFile(folder + "Nubrixw", "#!/bin/sh\n"));
    // The program may be executed and readme.txt may not. The texts expected below start the first
    // directly and hand the second to xdg-open.
    QFile::setPermissions(folder + "Nubrixw", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_TRUE(WriteFile(folder + "readme.txt", "r"));
    DesktopEntry app{QStringLiteral("Vemox NUBRIX をアンインストール"), folder + "Nubrixw", {"/r", "6"}, folder, true};
    DesktopEntry link{QStringLiteral("readme"), folder + "readme.txt", {}, folder, true};
    for (const DesktopEntry& e : {app, link}) {
        const QString file = dir.path() + QStringLiteral("/e.desktop");
        ASSERT_TRUE(WriteTextFile(file, DesktopEntryText(e)));
        EXPECT_EQ(Validate(file), QString()) << DesktopEntryText(e).toStdString();
    }
    // The closing newline in the searched text pins the end of the line, so nothing may follow the
    // arguments. The plain arguments /r and 6 stay outside the quotes.
    EXPECT_TRUE(
        DesktopEntryText(app).contains(QStringLiteral("Exec=\"") + dir.path() + "/my \\\\$log (1)/Nubrixw\" /r 6\n"))
        << DesktopEntryText(app).toStdString();
    EXPECT_TRUE(DesktopEntryText(link).contains("Exec=xdg-open \"" + dir.path() + "/my \\\\$log (1)/readme.txt\"\n"))
        << DesktopEntryText(link).toStdString();
}

TEST(InstallerDesktop, DesktopFolderIsTheOneXdgUserDirNames)
{
    TempHome home;
    QProcess p;
    p.start(QStringLiteral("xdg-user-dir"), {QStringLiteral("DESKTOP")});
    // This also fails where xdg-user-dir cannot be started, so a missing tool shows up here and
    // not as a wrong folder name.
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString named = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    // The temporary home is checked against the tool first; otherwise the next comparison could
    // agree on a folder that the desktop does not use.
    EXPECT_EQ(named + "/", home.Desktop());
    EXPECT_EQ(DesktopFolder(), home.Desktop());
}
