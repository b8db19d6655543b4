/*
 * Checks a registry kept as folders and files, and the atomic file writer. The fixture gives the
 * store a temporary root, so keys made through RegKey end up as folders with a .values file that
 * the tests can count and look up. Names are CP932 bytes: comparing and splitting them must treat
 * a double-byte character as one unit, because its second byte can look like a letter or a
 * backslash. The AtomicFile tests need no registry root; they check that a write either replaces
 * the whole content or leaves the old file, its links and its folder as they were.
 */
#include "platform/AtomicFile.h"
#include "platform/RegistryStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace nubrix;
using namespace nubrix::registry;

namespace {

// "ア" (trail byte 'A'), "ソ" (trail byte '\\') and "ツ" (trail byte 'c').
const std::string kA = "\x83\x41";
// The second byte equals the key path separator, so a split that looked at single bytes would cut
// this character in two.
const std::string kSo = "\x83\x5c";
const std::string kTsu = "\x83\x63";

// Gives a test an empty registry. The root is a process-wide setting, so it has to be set before
// the first key is opened and taken back before the folder is deleted.
class Registry : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        setRoot(dir.path());
    }
    // An empty root removes the override, after which the environment decides again. TearDown runs
    // before the dir member is destroyed, so the store does not keep pointing at a deleted folder.
    void TearDown() override { setRoot(QString()); }

    // Every file below the root, for checking that no temporary file stays.
    QStringList filesBelow(const QString& path) const
    {
        QStringList out;
        // Hidden is needed because the value files start with a dot and QDir would leave them out,
        // making the counts and the search for leftovers meaningless.
        for (const auto& e : QDir(path).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
            if (e.isDir())
                out += filesBelow(e.filePath());
            else
                out += e.fileName();
        }
        return out;
    }

    QTemporaryDir dir;
};

std::string bytes(std::initializer_list<std::string> parts)
{
    std::string s;
    for (const auto& p : parts)
        s += p;
    return s;
}

} // namespace

TEST(RegistryNames, FoldAndSplitRespectDoubleByteCharacters)
{
    struct Fold { std::string in, want; };
    const Fold folds[] = {
        {"Software", "software"},
        {"ABC_xyz-09", "abc_xyz-09"},
        {kA + "A", kA + "a"},          // the trail byte 'A' stays
        {"\x82\x60", "\x82\x60"},      // full-width A is not folded
    };
    for (const auto& f : folds)
        EXPECT_EQ(foldCase(f.in), f.want) << f.in;
    EXPECT_TRUE(sameName("Freq", "fREQ"));
    // The names are 83 41 and 83 61. Their second bytes differ just as 'A' and 'a' do, but belong
    // to two different characters, so ignoring case must not join them.
    EXPECT_FALSE(sameName(kA, "\x83\x61"));
    EXPECT_FALSE(sameName("Freq", "Freq2"));

    struct Split { std::string in; std::vector<std::string> want; };
    const Split splits[] = {
        {"Software\\NUBRIX\\Vemox", {"Software", "NUBRIX", "Vemox"}},
        {"\\A\\\\B\\", {"A", "B"}},
        {kSo + "\\x", {kSo, "x"}},     // the trail byte '\\' does not separate
        {"", {}},
    };
    for (const auto& s : splits)
        EXPECT_EQ(splitKeyPath(s.in), s.want) << s.in;
}

TEST_F(Registry, MissingKeysAndValuesReadAsAbsent)
{
    EXPECT_FALSE(RegKey::open(Hive::CurrentUser, "Software\\NUBRIX").isOpen());
    // A key built without opening stands for a failed open. Reads give no value, writes give false
    // and lists are empty, so callers may use the result of a failed open without a crash.
    const RegKey closed;
    EXPECT_FALSE(closed.readValue("x").has_value());
    EXPECT_FALSE(closed.writeValue("x", "1"));
    EXPECT_TRUE(closed.subKeyNames().empty());

    // The root is empty at this point, so create has to make Software and NUBRIX on the way to
    // Vemox.
    const RegKey key = RegKey::create(Hive::CurrentUser, "Software\\NUBRIX\\Vemox");
    ASSERT_TRUE(key.isOpen());
    EXPECT_FALSE(key.readValue("Freq").has_value());
    EXPECT_FALSE(key.openSubKey("Inputs").isOpen());
    // Deleting an absent value answers false, whereas deleteTree answers true for a key that is
    // already gone.
    EXPECT_FALSE(key.deleteValue("Freq"));
}

TEST_F(Registry, NamesIgnoreCaseAndKeepTheirSpelling)
{
    const RegKey key = RegKey::create(Hive::CurrentUser, "Software\\NUBRIX\\Vemox");
    // Both handles exist before the first write. The reads below cross from one to the other, so a
    // handle must not answer from a copy taken when it was opened.
    const RegKey same = RegKey::open(Hive::CurrentUser, "SOFTWARE\\nubrix\\vemox");
    ASSERT_TRUE(same.isOpen());
    EXPECT_EQ(same.name(), "Vemox");
    EXPECT_EQ(RegKey::open(Hive::CurrentUser, "software\\NUBRIX").subKeyNames(),
              std::vector<std::string>{"Vemox"});

    EXPECT_TRUE(key.writeValue("Freq", "7.000"));
    EXPECT_TRUE(same.writeValue("FREQ", "14.000"));
    EXPECT_EQ(key.readValue("freq"), "14.000");
    ASSERT_EQ(key.values().size(), 1u);
    // The second write used FREQ and changed the data, but the spelling of the first write stays
    // and no second entry appears.
    EXPECT_EQ(key.values()[0].first, "Freq");

    // Keys whose names differ only in a trail byte are different keys.
    key.createSubKey(kA).writeValue("v", "1");
    // If the trail byte were folded like a plain letter, both calls would reach the same key and
    // this write would replace the "1" stored above.
    key.createSubKey("\x83\x61").writeValue("v", "2");
    EXPECT_EQ(key.openSubKey(kA).readValue("v"), "1");
    EXPECT_EQ(key.openSubKey("\x83\x61").readValue("v"), "2");

    EXPECT_TRUE(key.deleteValue("fReQ"));
    EXPECT_FALSE(key.readValue("Freq").has_value());
}

TEST_F(Registry, AnyBytesRoundTrip)
{
    const RegKey key = RegKey::create(Hive::CurrentUser, "Software\\" + kSo + "\\" + kTsu);
    ASSERT_TRUE(key.isOpen());
    // Line breaks, '=' and '%' would upset a store that writes them raw or decodes them once too
    // often: "%41" has to come back as three characters, not as "A". Trailing blanks and empty
    // data must survive as well.
    const std::pair<std::string, std::string> cases[] = {
        {"Multi", "line1\r\nline2\nend"},
        {"a=b", "x=y%41"},
        {"%", "100%"},
        {kA + kSo, bytes({"\x93\xfa\x96\x7b", " \t"})},   // CP932 with trailing blanks
        {"Empty", ""},
    };
    for (const auto& [name, data] : cases)
        EXPECT_TRUE(key.writeValue(name, data)) << name;
    const RegKey again = RegKey::open(Hive::CurrentUser, "software\\" + kSo + "\\" + kTsu);
    for (const auto& [name, data] : cases)
        EXPECT_EQ(again.readValue(name), data) << name;
    // The equal count shows that no line break or '=' turned one value into two.
    EXPECT_EQ(again.values().size(), std::size(cases));
    // One subkey with the full two-byte name proves that its backslash byte did not open a nested
    // key.
    EXPECT_EQ(RegKey::open(Hive::CurrentUser, "Software").subKeyNames(), std::vector<std::string>{kSo});
}

TEST_F(Registry, DeleteTreeAndHives)
{
    const RegKey top = RegKey::create(Hive::CurrentUser, "Software\\NUBRIX");
    top.createSubKey("Vemox\\Win").writeValue("XY", "1,2,3,4");
    top.createSubKey("Input").writeValue("A", "1");
    RegKey::create(Hive::LocalMachine, "Software\\NUBRIX").writeValue("Other", "machine");

    EXPECT_FALSE(top.readValue("Other").has_value());   // hives are separate
    EXPECT_FALSE(RegKey::deleteTree(Hive::CurrentUser, ""));   // never the whole hive
    // The subkey still has a child, Win, with a value in it; deleting has to take the whole branch
    // and leave its sibling Input alone.
    EXPECT_TRUE(top.deleteSubKey("vemox"));
    EXPECT_FALSE(top.openSubKey("Vemox\\Win").isOpen());
    EXPECT_EQ(top.subKeyNames(), std::vector<std::string>{"Input"});

    EXPECT_TRUE(RegKey::deleteTree(Hive::CurrentUser, "Software\\NUBRIX"));
    EXPECT_FALSE(RegKey::open(Hive::CurrentUser, "Software\\NUBRIX").isOpen());
    EXPECT_TRUE(RegKey::deleteTree(Hive::CurrentUser, "Software\\NUBRIX"));   // already gone
    EXPECT_EQ(RegKey::open(Hive::LocalMachine, "Software\\NUBRIX").readValue("other"), "machine");
}

TEST_F(Registry, WritesLeaveNoTemporaryFiles)
{
    const RegKey key = RegKey::create(Hive::CurrentUser, "Software\\NUBRIX\\Vemox");
    // The 20 writes go to S0, S1 and S2 in turn, so the same value files are rewritten several
    // times, with a chance each time to leave a temporary file behind.
    for (int i = 0; i < 20; ++i)
        key.createSubKey("S" + std::to_string(i % 3)).writeValue("K" + std::to_string(i), "v");
    for (const QString& f : filesBelow(dir.path()))
        EXPECT_EQ(f, QStringLiteral(".values"));
    // Six keys give six files: a key has its .values file even when no value was ever written to
    // it, as with Software here.
    EXPECT_EQ(filesBelow(dir.path()).size(), 3 + 3);   // Software, NUBRIX, Vemox, S0-S2
}

TEST_F(Registry, UnusableRootFailsQuietly)
{
    QFile blocker(dir.filePath("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The root is a regular file, so no folder can be made below it. Unlike missing permissions,
    // this also stops a superuser.
    setRoot(dir.filePath("file"));
    const RegKey key = RegKey::create(Hive::CurrentUser, "Software\\NUBRIX");
    EXPECT_FALSE(key.isOpen());
    EXPECT_FALSE(key.writeValue("a", "b"));
    EXPECT_FALSE(RegKey::open(Hive::CurrentUser, "Software").isOpen());
}

TEST_F(Registry, RootFromEnvironmentUnlessSet)
{
    // SetUp has set a root, which would win over the variable, so it is cleared first.
    setRoot(QString());
    qputenv("NUBRIX_REGISTRY_ROOT", dir.filePath("env").toLocal8Bit());
    EXPECT_EQ(root(), dir.filePath("env"));
    ASSERT_TRUE(RegKey::create(Hive::CurrentUser, "Software").isOpen());
    // The key folder carries the lower-case name while the hive folder keeps its capitals.
    // Existing stores depend on this layout.
    EXPECT_TRUE(QFileInfo(dir.filePath("env/HKEY_CURRENT_USER/software/.values")).isFile());
    // The variable is still set here, so this shows that an explicit root takes precedence.
    setRoot(dir.filePath("set"));
    EXPECT_EQ(root(), dir.filePath("set"));
    qunsetenv("NUBRIX_REGISTRY_ROOT");
}

namespace {

// Gives a marker text instead of failing when the file cannot be opened, so an expected absence
// can be compared like any content.
std::string fileText(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    return f.readAll().toStdString();
}

} // namespace

TEST(AtomicFile, ReplacesWholeAndKeepsPermissions)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.ini");
    ASSERT_TRUE(writeFileAtomic(path, "old"));
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0600), 0);
    // The length is given because the text holds a zero byte: 3 + 1 + 5 = 9 bytes. Built from the
    // bare literal, the string would end after "new".
    ASSERT_TRUE(writeFileAtomic(path, std::string("new\0bytes", 9)));
    EXPECT_EQ(fileText(path), std::string("new\0bytes", 9));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // The mode set by chmod has to carry over to the new content; a freshly created file would
    // take its mode from the umask instead.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"a.ini"});
}

TEST(AtomicFile, FailureLeavesOldFile)
{
    QTemporaryDir dir;
    QString error;
    EXPECT_FALSE(writeFileAtomic(dir.filePath("missing/a.ini"), "x", &error));
    EXPECT_FALSE(error.isEmpty());
    // The error argument may be left out, and an empty path is refused rather than resolved to
    // something.
    EXPECT_FALSE(writeFileAtomic(QString(), "x"));

    // A full disk, made real by a file-size limit: the write stops partway.
    const QString path = dir.filePath("a.ini");
    ASSERT_TRUE(writeFileAtomic(path, "old text"));
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process. When it is ignored, the write that passes the limit
    // returns an error, which is the path under test.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // 4096 bytes is far below the 100000 written. Lowering just the soft limit leaves the process
    // free to raise it again.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is stored and checked later, because the limit holds for the whole process and
    // would also hit test output going to a file.
    const bool ok = writeFileAtomic(path, std::string(100000, 'x'), &error);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(ok);
    EXPECT_EQ(fileText(path), "old text");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"a.ini"});
}

TEST(AtomicFile, ReadOnlyFilesAndLinks)
{
    // Each case writes "new" to a.ini; real names the file that must then
    // hold the result ("new" on success, else the old text), or none.
    struct Case {
        const char* why;
        std::vector<std::pair<const char*, const char*>> links;   // name -> target, @ = the test folder
        const char* real;
        // Zero means that the file does not exist before the write; otherwise it is created with
        // "old" and then given this mode.
        mode_t mode;
        bool ok;
    };
    // Renaming over a file needs rights on its folder, not on the file, so 0444 alone would not
    // stop a replacement; the writer has to refuse it. For links the result belongs in the final
    // target, and a loop has none.
    const Case cases[] = {
        {"read-only file", {}, "a.ini", 0444, false},
        {"link to a file elsewhere", {{"a.ini", "@/sub/real.ini"}}, "sub/real.ini", 0640, true},
        {"relative chain", {{"a.ini", "b.ini"}, {"b.ini", "sub/real.ini"}}, "sub/real.ini", 0600, true},
        {"link to a missing file", {{"a.ini", "sub/new.ini"}}, "sub/new.ini", 0, true},
        {"link to a read-only file", {{"a.ini", "sub/real.ini"}}, "sub/real.ini", 0444, false},
        {"link loop", {{"a.ini", "b.ini"}, {"b.ini", "a.ini"}}, nullptr, 0, false},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
        const QString realPath = c.real ? dir.filePath(c.real) : QString();
        if (c.mode) {
            ASSERT_TRUE(writeFileAtomic(realPath, "old"));
            ASSERT_EQ(::chmod(QFile::encodeName(realPath).constData(), c.mode), 0);
        }
        for (const auto& [name, target] : c.links) {
            // Only targets with '@' become absolute. The others stay relative, so the writer must
            // resolve them from the folder of the link, as the system does.
            QString to = QString::fromUtf8(target);
            to.replace(QLatin1Char('@'), dir.path());
            ASSERT_EQ(::symlink(QFile::encodeName(to).constData(), QFile::encodeName(dir.filePath(name)).constData()), 0);
        }
        const QString path = dir.filePath("a.ini");
        QString error;
        EXPECT_EQ(writeFileAtomic(path, "new", &error), c.ok) << c.why;
        EXPECT_EQ(error.isEmpty(), c.ok) << c.why;
        if (c.real) {
            // Success must show the new text. After a failure a file that existed still holds
            // "old", and one that did not is still absent.
            EXPECT_EQ(fileText(realPath), c.ok ? "new" : c.mode ? "old" : "<missing>") << c.why;
            struct stat st {};
            ASSERT_EQ(::stat(QFile::encodeName(realPath).constData(), &st), 0) << c.why;
            if (c.mode) {
                EXPECT_EQ(st.st_mode & 0777, c.mode) << c.why;
            }
        }
        // Renaming onto a.ini itself would put a plain file in place of the link, and the real
        // file would no longer be updated.
        if (!c.links.empty()) {
            EXPECT_TRUE(QFileInfo(path).isSymLink()) << c.why;
        }
        // Both folders are searched, since a temporary file could be left beside the link or
        // beside its target.
        for (const char* folder : {"", "sub"})
            EXPECT_TRUE(QDir(dir.filePath(folder)).entryList({"*.tmp"}, QDir::Files | QDir::Hidden).isEmpty()) << c.why;
    }
}
