// The uninstall: the installed files go, what is left is asked about file by
// file, links are removed and never followed, a running main program stops it.
#include "InstallerTestSupport.h"
#include "installer/Installer.h"
#include "installer/RunningCheck.h"
#include "platform/CopyData.h"
#include "platform/Locks.h"
#include "platform/RegistryStore.h"
#include "installer/DeleteQuestionBox.h"
#include "platform/TextCodec.h"

#include <QPushButton>
#include <QTimer>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace nubrix;
using namespace installertest;
using Answer = InstallerUi::FileAnswer;

namespace {

// An installation of two files with the operator's own files beside them.
struct Installed {
    // The order of the members matters: the installer reports to ui for as long as it lives, and
    // being declared later it is destroyed before ui and home.
    TempHome home;
    ScriptedUi ui;
    std::unique_ptr<Installer> inst;
    QString folder;
    Installed()
    {
        folder = home.Path() + QStringLiteral("/Nubrix/");
        WriteFile(folder + "nubrix-install", "i");
        // The list names two files. The log, the master file, the .GID and the card are not in it,
        // so the uninstall has to decide about them one by one.
        WriteFile(folder + "nubrix-install.inf", "[Install]\n1=Nubrixw\n2=help/index.html\n");
        WriteFile(folder + "Nubrixw", "program");
        WriteFile(folder + "help/index.html", "help");
        WriteFile(folder + "NUBRIX.qdb", "qso");
        WriteFile(folder + "NUBRIX.MST", "master");
        WriteFile(folder + "help/NUBRIX.GID", "gid");
        WriteFile(folder + "qsl/mine.qsl", "card");
        inst = std::make_unique<Installer>(ui, folder + "nubrix-install");
        // The list must be on disk before this call, which takes it in; a test that rewrites the
        // list has to load it again. The folder is set afterwards, so that it is the one in the
        // temporary home whatever the load found.
        inst->LoadSetupState();
        inst->InstallFolder = folder;
    }
    // Gives the paths of the remaining files relative to the folder, sorted by name within each
    // level. Empty folders do not appear, so an empty result alone does not prove that the folder
    // itself is gone.
    QStringList left() const
    {
        QStringList out;
        std::function<void(const QString&, const QString&)> walk = [&](const QString& dir, const QString& rel) {
            for (const QFileInfo& fi :
                 QDir(dir).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)) {
                // A link to a folder is listed as an entry and not entered, otherwise files
                // outside the installation would be counted as left.
                if (fi.isDir() && !fi.isSymLink())
                    walk(fi.filePath(), rel + fi.fileName() + "/");
                else
                    out << rel + fi.fileName();
            }
        };
        if (QFileInfo(folder).isDir())
            walk(folder, {});
        return out;
    }
    // Builds the exact question for a file that is not in the list. A name ending in .qdb gets the
    // extra warning that it holds QSO data.
    QString question(const QString& rel) const
    {
        QString q = folder + rel + QStringLiteral(" ←このファイルも削除していいですか？");
        if (rel.endsWith(".qdb"))
            q += QStringLiteral("（※QSOデータです！！）");
        return q;
    }
};

} // namespace

// A Yes covers one file, while DeleteAll settles the rest with a single question. After a No the
// kept log holds the folder in place, so the uninstall reports that the folder could not be
// removed. A Cancel ends the walk without a message: NUBRIX.MST, already agreed to, is gone, and
// the files not yet reached stay.
TEST(Uninstall, FileQuestionsAnswered)
{
    struct Case {
        const char* what;
        std::deque<Answer> answers;
        int questions; // asked before the walk ended
        QStringList left;
        bool ok;
        QStringList messages;
    } cases[] = {
        {"yes to all", {Answer::Yes, Answer::Yes, Answer::Yes}, 3, {}, true, {}},
        {"delete all at once", {Answer::DeleteAll}, 1, {}, true, {}},
        {"no to the log",
         {Answer::Yes, Answer::No, Answer::Yes},
         3,
         {"NUBRIX.qdb"},
         false,
         {"- フォルダの削除に失敗しました"}},
        {"cancel at the log",
         {Answer::Yes, Answer::Cancel},
         2,
         {"NUBRIX.qdb", "help/NUBRIX.GID", "qsl/mine.qsl"},
         false,
         {}},
    };
    for (const auto& c : cases) {
        // Every row needs a fresh installation, because the row before has deleted its own.
        Installed s;
        s.ui.FileAnswers = c.answers;
        EXPECT_EQ(s.inst->UninstallAll(), c.ok) << c.what;
        EXPECT_EQ(s.left(), c.left) << c.what;
        ASSERT_EQ(s.ui.FileQuestions.size(), c.questions) << c.what;
        // Sorted by name: help/ first (its .GID goes without a question), then the log.
        const QStringList order = {s.question("NUBRIX.MST"), s.question("NUBRIX.qdb"), s.question("qsl/mine.qsl")};
        // The questions come in one fixed order, and a walk that ends early has asked the first
        // part of it: cancelling at the second question leaves NUBRIX.MST and NUBRIX.qdb.
        EXPECT_EQ(s.ui.FileQuestions, order.mid(0, c.questions)) << c.what;
        if (c.messages.isEmpty())
            EXPECT_TRUE(s.ui.Messages.isEmpty()) << c.what << s.ui.Messages.join('|').toStdString();
        else
            EXPECT_EQ(s.ui.Messages, QStringList{s.folder + " " + c.messages.front()}) << c.what;
    }
}

TEST(Uninstall, LinkInsideTheFolderIsRemovedNotFollowed)
{
    Installed s;
    const QString outside = s.home.Path() + "/outside/";
    ASSERT_TRUE(WriteFile(outside + "precious.qdb", "other log"));
    ASSERT_TRUE(QFile::link(outside + "precious.qdb", s.folder + "link.qdb"));
    // With a link to a whole folder, a walk that went through it would reach precious.qdb a second
    // way.
    ASSERT_TRUE(QFile::link(outside, s.folder + "linkdir"));
    // DeleteAll takes away the protection of the questions, so just the handling of links keeps
    // the other log alive.
    s.ui.FileAnswers = {Answer::DeleteAll};
    EXPECT_TRUE(s.inst->UninstallAll());
    // A folder can be removed only when it is empty, so this also shows that both links are gone.
    EXPECT_FALSE(QFileInfo::exists(s.folder));
    EXPECT_EQ(ReadFile(outside + "precious.qdb"), "other log");
}

TEST(Uninstall, SettingsEntryAndShortcutsGo)
{
    Installed s;
    // The [Group] section is added because the shortcuts are made from its entries. The changed
    // list counts only after it has been loaded again, and the folder is then set once more.
    WriteFile(s.folder + "nubrix-install.inf",
              "[Install]\n1=Nubrixw\n2=help/index.html\n[Group]\n1=Vemox NUBRIX,Nubrixw\n");
    s.inst->LoadSetupState();
    s.inst->InstallFolder = s.folder;
    QFile::setPermissions(s.folder + "Nubrixw", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_TRUE(registry::RegKey::create(registry::Hive::CurrentUser, "Software\\NUBRIX\\Vemox").writeValue("a", "b"));
    ASSERT_TRUE(s.inst->UpdateShortcuts(ShortcutKind::Programs, false));
    ASSERT_TRUE(s.inst->UpdateShortcuts(ShortcutKind::Desktop, false));
    ASSERT_TRUE(s.inst->WriteUninstallKey());
    // Written by hand, since the calls above do not stand for it. The uninstall has to find it by
    // its name.
    ASSERT_TRUE(WriteFile(s.home.Path() + "/.config/autostart/Vemox NUBRIX.desktop", "x"));
    // This desktop entry belongs to no entry of the group and must outlive the uninstall.
    ASSERT_TRUE(WriteFile(s.home.Desktop() + "JA1XYZ.desktop", "the copy's own"));
    s.ui.FileAnswers = {Answer::DeleteAll};
    EXPECT_TRUE(s.inst->UninstallAll());
    // The value was written one level deeper, under Vemox, but the key above it has to go as well.
    EXPECT_FALSE(registry::RegKey::open(registry::Hive::CurrentUser, "Software\\NUBRIX").isOpen());
    EXPECT_FALSE(registry::RegKey::open(registry::Hive::LocalMachine, kUninstallKey).isOpen());
    EXPECT_FALSE(QFileInfo::exists(s.home.Applications() + "vemox-nubrix"));
    EXPECT_FALSE(QFileInfo::exists(s.home.Applications() + "vemox-nubrix-uninstall.desktop"));
    EXPECT_FALSE(QFileInfo::exists(s.home.Desktop() + "Vemox NUBRIX.desktop"));
    EXPECT_FALSE(QFileInfo::exists(s.home.Path() + "/.config/autostart/Vemox NUBRIX.desktop"));
    EXPECT_FALSE(QFileInfo::exists(s.home.Path() + "/.config/menus/applications-merged/vemox-nubrix.menu"));
    EXPECT_TRUE(QFileInfo::exists(s.home.Desktop() + "JA1XYZ.desktop"));
}

TEST(Uninstall, RunningMainProgramStopsIt)
{
    Installed s;
    // The main program holds the lock of the data folder it has open.
    NamedLock running;
    // The lock's name is made from the program's path and the data path together. That lets the
    // uninstall tell this installation's program from one in another folder.
    ASSERT_TRUE(running.TryAcquire(DataLockName(toCp932(s.folder + "Nubrixw"), toCp932(s.folder + "NUBRIX"))));
    EXPECT_FALSE(s.inst->UninstallAll());
    EXPECT_EQ(s.ui.Messages,
              QStringList{s.folder +
                          QStringLiteral("Nubrixw の削除に失敗しました。Vemox NUBRIX/Win "
                                         "を終了して、もう一度アンインストールをやり直してください。")});
    // The check comes before the first deletion: no question was put, and both the program and the
    // log are still there. A refused uninstall can therefore be repeated, as the end of this test
    // does with the same installer.
    EXPECT_TRUE(s.ui.FileQuestions.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(s.folder + "Nubrixw"));
    EXPECT_TRUE(QFileInfo::exists(s.folder + "NUBRIX.qdb"));
    // Another installation's program running does not count.
    running.Release();
    ASSERT_TRUE(running.TryAcquire(DataLockName(toCp932(s.home.Path() + "/JA1XYZ/Nubrixw"), "/d")));
    s.ui.FileAnswers = {Answer::DeleteAll};
    EXPECT_TRUE(s.inst->UninstallAll());
}

// A program whose log lies in its own folder answers on that folder's
// command socket even where no lock is seen; a socket a dead program left
// behind does not count.
TEST(Uninstall, RunningMainProgramFoundByItsCommandSocket)
{
    Installed s;
    const QString program = s.folder + "Nubrixw";
    // Both checks must say no at the start, or the yes further down would prove nothing. The first
    // takes the full path of one program, the second just a name and looks for it in whatever
    // folder.
    EXPECT_FALSE(MainProgramRunning(program));
    EXPECT_FALSE(AnyMainProgramRunning(QStringLiteral("Nubrixw")));
    {
        // The server lives in its own block. It has to be gone before the bind below, which fails
        // if the socket's file still exists.
        CopyDataServer server;
        ASSERT_TRUE(server.Listen(CopyDataServerName(s.folder)));
        EXPECT_TRUE(MainProgramRunning(program));
        EXPECT_TRUE(AnyMainProgramRunning(QStringLiteral("Nubrixw")));
        EXPECT_FALSE(s.inst->UninstallAll());
        EXPECT_TRUE(QFileInfo::exists(program));
        // Another folder's program listening is not this installation's.
        EXPECT_FALSE(MainProgramRunning(s.home.Path() + "/JA1XYZ/Nubrixw"));
    }
    // The dead program's socket file: bound, never listening.
    const QByteArray path = QFile::encodeName(CopyDataSocketPath(CopyDataServerName(s.folder)));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The size must be smaller, not equal: the one byte left over stays zero from the
    // initialisation and ends the path.
    ASSERT_LT(size_t(path.size()), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    // Binding creates the file, but without a listen a connection to it is refused. That is the
    // difference between a dead program and a running one.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
    // Closing a Unix socket does not remove its file, so the leftover is really in place for the
    // checks that follow.
    ASSERT_TRUE(QFileInfo::exists(QFile::decodeName(path)));
    EXPECT_FALSE(MainProgramRunning(program));
    EXPECT_FALSE(AnyMainProgramRunning(QStringLiteral("Nubrixw")));
    s.ui.FileAnswers = {Answer::DeleteAll};
    EXPECT_TRUE(s.inst->UninstallAll());
}

TEST(Uninstall, DeleteOneFileTellsAFailure)
{
    Installed s;
    // A file that is already gone counts as deleted and brings no message.
    EXPECT_TRUE(s.inst->DeleteOneFile(s.folder + "missing"));
    // The folder x inside keeps adir from being removed even as an empty folder, so the failure is
    // certain.
    ASSERT_TRUE(QDir().mkpath(s.folder + "adir/x"));
    EXPECT_FALSE(s.inst->DeleteOneFile(s.folder + "adir"));
    EXPECT_EQ(s.ui.Messages,
              QStringList{s.folder +
                          QStringLiteral("adirの削除に失敗しました。このファイルをスキップして処理を続行します。")});
}

TEST(Uninstall, FileQuestionBoxButtons)
{
    struct Case {
        const char* button;
        Answer answer;
    } cases[] = {
        {"Yes", Answer::Yes}, {"DeleteAll1015", Answer::DeleteAll}, {"No", Answer::No}, {"Cancel", Answer::Cancel}};
    for (const auto& c : cases) {
        DeleteQuestionBox box(QStringLiteral("/x/NUBRIX.qdb ←このファイルも削除していいですか？"));
        EXPECT_EQ(box.windowTitle(), QStringLiteral("削除の確認"));
        // The click is queued first and runs once Ask() is handling events, since Ask() returns
        // only after an answer. Buttons are found by their object names, which are thus part of
        // what must not change.
        QTimer::singleShot(0, &box, [&] { box.findChild<QPushButton*>(QLatin1String(c.button))->click(); });
        EXPECT_EQ(box.Ask(), c.answer) << c.button;
    }
    DeleteQuestionBox box(QStringLiteral("q"));
    // A box dismissed without a button must count as Cancel, so that no file is deleted for want
    // of an answer.
    QTimer::singleShot(0, &box, [&] { box.reject(); });
    EXPECT_EQ(box.Ask(), Answer::Cancel);
}
