// Archives written here read by the real tools; other tools' archives and
// hostile ones read here.
#include "platform/Archive.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace nubrix;
using namespace nubrix::archive;

namespace {

// A code of -1 stands for a tool that did not start, ran out of time or crashed, so a check for 0
// fails in those cases too.
struct ToolRun {
    int code = -1;
    QByteArray out;
};

// The call blocks until the tool ends, for at most two minutes. A failed start or a timeout
// returns the untouched result, code -1 and no output, and a tool still running is killed when p
// is destroyed.
ToolRun run(const QString& program, const QStringList& args, const QString& dir)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.setProcessChannelMode(QProcess::MergedChannels);
    // The tools print names in the locale's character set.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    p.setProcessEnvironment(env);
    p.start(program, args);
    ToolRun r;
    if (!p.waitForFinished(120000))
        return r;
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAll();
    return r;
}

// Debian's own Python: a python3 earlier on PATH may be a wrapper that
// costs a CPU-second a start.
ToolRun python(const QString& script, const QString& dir)
{
    // No shell is involved: the script travels as one argument, so its quotes and line breaks need
    // no escaping, and relative paths such as out/l0.lzh resolve against dir.
    return run(QStringLiteral("/usr/bin/python3"), {"-c", script}, dir);
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A failed ASSERT leaves only this helper; the calling test goes on with the failure recorded. An
// existing file is truncated, and the QFile destructor flushes and closes it before the next tool
// looks at it.
void write(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// A small log-like file: varied enough that deflate has work to do.
QByteArray sample(int n)
{
    QByteArray data;
    // The numbers are the same on each run and do not repeat within 10007 rows, as 10007 is prime:
    // i = 0, 1, 2 give 0, 7919, 5831. With 3000 rows the product stays far below the int limit.
    for (int i = 0; i < n; ++i)
        data += QByteArray::number(i * 7919 % 10007) + " JA1ABC 2024/05/06 21:30 7.025 CW\r\n";
    return data;
}

// Each test gets its own temporary folder, removed with the fixture: src holds the input files,
// out the archives and x the extracted files.
class ArchiveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp_.isValid());
        dir_ = tmp_.path();
        QDir(dir_).mkdir(QStringLiteral("src"));
        QDir(dir_).mkdir(QStringLiteral("out"));
        QDir(dir_).mkdir(QStringLiteral("x"));
        write(src("JA1ABC.qdb"), sample(3000));
        write(src("設定.ini"), "[BackUp]\r\nXY=0,0,105,20\r\n");
    }
    QString src(const QString& name) const { return dir_ + QStringLiteral("/src/") + name; }
    QString out(const QString& name) const { return dir_ + QStringLiteral("/out/") + name; }
    // Nothing but the named files in a folder.
    QStringList filesIn(const QString& sub) const
    {
        return QDir(dir_ + QLatin1Char('/') + sub).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }
    QTemporaryDir tmp_;
    QString dir_;
};

} // namespace

TEST_F(ArchiveTest, WrittenArchivesPassTheRealTools)
{
    struct Case {
        const char* name;
        Format format;
        int level;
    };
    const Case cases[] = {
        {"fast.zip", Format::Zip, 1}, {"normal.zip", Format::Zip, 6}, {"lzma.7z", Format::SevenZip, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = out(QString::fromLatin1(c.name));
        Report report;
        ASSERT_TRUE(writeArchive(path, {src("JA1ABC.qdb"), src("設定.ini")}, c.format, c.level, &report))
            << report.text().toStdString();
        ASSERT_EQ(report.entries.size(), 2);
        EXPECT_TRUE(filesIn("out").filter(QStringLiteral(".part")).isEmpty()) << "no temporary file is left";

        const ToolRun t7 = run(QStringLiteral("7z"), {"t", path}, dir_);
        EXPECT_EQ(t7.code, 0) << t7.out.toStdString();
        const ToolRun bsd = run(QStringLiteral("bsdtar"), {"-tf", path}, dir_);
        EXPECT_EQ(bsd.code, 0);
        // The list is compared in order and as whole strings: files are stored by base name, with
        // no src/ in front, in the order they were passed.
        EXPECT_EQ(QString::fromUtf8(bsd.out).split('\n', Qt::SkipEmptyParts),
                  (QStringList{"JA1ABC.qdb", QStringLiteral("設定.ini")}));
        const ToolRun x = run(QStringLiteral("bsdtar"), {"-xOf", path, "JA1ABC.qdb"}, dir_);
        EXPECT_TRUE(x.out == readAll(src("JA1ABC.qdb")));

        if (c.format == Format::Zip) {
            const ToolRun tz = run(QStringLiteral("unzip"), {"-t", path}, dir_);
            EXPECT_EQ(tz.code, 0) << tz.out.toStdString();
            // A name beyond ASCII carries the UTF-8 flag.
            const ToolRun py = python(QStringLiteral("import zipfile,sys\n"
                                                     "z=zipfile.ZipFile(sys.argv[1])\n"
                                                     "for i in z.infolist(): print(i.filename, i.flag_bits & 0x800, "
                                                     "i.compress_type, len(z.read(i)))\n")
                                          .replace("sys.argv[1]", "'" + path + "'"),
                                      dir_);
            // Flag 0x800 prints as 2048 and is expected only for the Japanese name; method 8 is
            // deflate, asked even of the 25-byte ini file. z.read checks the CRC, and its length
            // must equal the source's size.
            EXPECT_EQ(QString::fromUtf8(py.out),
                      QStringLiteral("JA1ABC.qdb 0 8 %1\n設定.ini 2048 8 %2\n")
                          .arg(readAll(src("JA1ABC.qdb")).size())
                          .arg(readAll(src("設定.ini")).size()))
                << py.out.toStdString();
        }
    }
    // Even the fastest level must shrink: the archive holds both files with its headers and still
    // has to be smaller than the first file alone.
    EXPECT_LT(QFile(out("fast.zip")).size(), readAll(src("JA1ABC.qdb")).size());
}

TEST_F(ArchiveTest, FailedWriteLeavesNothing)
{
    write(out("Bk.zip"), "old archive");
    QDir(dir_).mkdir(QStringLiteral("src/folder"));
    write(dir_ + "/x/JA1ABC.qdb", "other");
    // Each list starts with a good file, so the trouble lies in the second one: a missing file, a
    // folder, and a base name already used by the first.
    const QStringList bad[] = {
        {src("JA1ABC.qdb"), src("missing.ini")},
        {src("JA1ABC.qdb"), src("folder")},
        {src("JA1ABC.qdb"), dir_ + "/x/JA1ABC.qdb"}, // one base name twice
    };
    for (const QStringList& files : bad) {
        SCOPED_TRACE(files.last().toStdString());
        Report report;
        EXPECT_FALSE(writeArchive(out("Bk.zip"), files, Format::Zip, 6, &report));
        EXPECT_FALSE(report.errors.isEmpty());
        EXPECT_EQ(filesIn("out"), QStringList{"Bk.zip"});
        EXPECT_EQ(readAll(out("Bk.zip")), QByteArray("old archive"));
    }
    Report report;
    EXPECT_FALSE(writeArchive(dir_ + "/nofolder/Bk.zip", {src("JA1ABC.qdb")}, Format::Zip, 6, &report));
}

// Archives from other tools: the data entry comes out whole by base name.
TEST_F(ArchiveTest, OtherToolsArchivesRestore)
{
    const QByteArray data = readAll(src("JA1ABC.qdb"));
    ASSERT_EQ(run("zip", {"-q", "-j", out("zip.zip"), src("JA1ABC.qdb"), src("設定.ini")}, dir_).code, 0);
    ASSERT_EQ(run("7z", {"a", "-bd", out("seven.7z"), src("JA1ABC.qdb")}, dir_).code, 0);
    // A folder inside the archive: the base name still finds it.
    ASSERT_EQ(run("7z", {"a", "-bd", out("tree.zip"), "src"}, dir_).code, 0);
    // Windows tools store CP932 names without the UTF-8 flag.
    const ToolRun py = python(
        QStringLiteral("import zipfile\n"
                       "n='日本語ログ.qdb'.encode('cp932')\n"
                       "z=zipfile.ZipFile('out/cp932.zip','w')\n"
                       "z.writestr('X'*len(n), open('src/JA1ABC.qdb','rb').read())\n"
                       "z.close()\n"
                       "b=open('out/cp932.zip','rb').read().replace(b'X'*len(n), n)\n"
                       "open('out/cp932.zip','wb').write(b)\n"
                       "assert all(i.flag_bits & 0x800 == 0 for i in zipfile.ZipFile('out/cp932.zip').infolist())\n"),
        dir_);
    // Python's zipfile would store a Japanese name as UTF-8 with the flag set. The script
    // therefore writes 14 X characters, the byte length of the CP932 name, and swaps the bytes in
    // the finished file. Equal length keeps the length fields and offsets valid, and the CRC
    // covers only the data.
    ASSERT_EQ(py.code, 0) << py.out.toStdString();

    struct Case {
        const char* archive;
        QString name;
    };
    const Case cases[] = {{"zip.zip", "ja1abc.QDB"},
                          {"seven.7z", "JA1ABC.qdb"},
                          {"tree.zip", "JA1ABC.qdb"},
                          {"cp932.zip", QStringLiteral("日本語ログ.qdb")}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        // A fresh target for each case, because extraction refuses a path that already exists.
        const QString target = dir_ + QStringLiteral("/x/t%1").arg(n++);
        QList<Entry> entries;
        Report report;
        ASSERT_TRUE(listArchive(out(c.archive), &entries, &report));
        bool listed = false;
        // Listed names may carry folders: src/JA1ABC.qdb from tree.zip is reduced to JA1ABC.qdb
        // before the comparison.
        for (const Entry& e : entries)
            listed |= safeBaseName(e.name).compare(c.name, Qt::CaseInsensitive) == 0;
        EXPECT_TRUE(listed);
        EXPECT_EQ(extractEntry(out(c.archive), c.name, target, 1 << 30, &report), Extract::Ok)
            << report.text().toStdString();
        EXPECT_TRUE(readAll(target) == data);
    }
}

// lzh as old Windows tools made it: level 0, 1 and 2 headers, stored (lh0),
// CP932 names; lhasa checks each before we read it.
TEST_F(ArchiveTest, LzhArchivesRestore)
{
    // The headers are built by hand. Stored data makes the packed and original sizes equal, and a
    // zero byte ends each archive. Levels 0 and 1 start with the header length and a byte sum of
    // the body. Level 2 starts with a total length instead: 34 bytes plus the name, 48 for this
    // 14-byte one. Its header CRC sits at bytes 27 and 28 and is filled in last, since it is
    // computed while they are zero.
    const ToolRun py = python(QStringLiteral(R"PY(
import struct, binascii
def crc16(data):
    crc = 0
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc
data = open('src/JA1ABC.qdb','rb').read()
name = '日本語ログ.qdb'.encode('cp932')
dos = (44 << 25) | (5 << 21) | (6 << 16) | (21 << 11) | (30 << 5)
def level0():
    body = b'-lh0-' + struct.pack('<IIIBB', len(data), len(data), dos, 0x20, 0) + bytes([len(name)]) + name + struct.pack('<H', crc16(data))
    return bytes([len(body), sum(body) & 0xff]) + body + data + b'\0'
def level1():
    body = b'-lh0-' + struct.pack('<IIIBB', len(data), len(data), dos, 0x20, 1) + bytes([len(name)]) + name + struct.pack('<H', crc16(data)) + b'M' + struct.pack('<H', 0)
    return bytes([len(body), sum(body) & 0xff]) + body + data + b'\0'
def level2():
    # A header-CRC extension, then the name; the CRC covers the whole header with itself zero.
    total = 26 + 3 + 2 + 1 + len(name) + 2
    hdr = bytearray(struct.pack('<H', total) + b'-lh0-' + struct.pack('<IIIBB', len(data), len(data), 1735000000, 0x20, 2) + struct.pack('<H', crc16(data)) + b'M' + struct.pack('<H', 5) + b'\x00' + struct.pack('<H', 0) + struct.pack('<H', len(name) + 3) + b'\x01' + name + struct.pack('<H', 0))
    assert len(hdr) == total
    hdr[27:29] = struct.pack('<H', crc16(bytes(hdr)))
    return bytes(hdr) + data + b'\0'
for n, f in (('l0', level0), ('l1', level1), ('l2', level2)):
    open('out/%s.lzh' % n, 'wb').write(f())
)PY"),
                              dir_);
    ASSERT_EQ(py.code, 0) << py.out.toStdString();
    const QByteArray data = readAll(src("JA1ABC.qdb"));
    int n = 0;
    for (const char* archive : {"l0.lzh", "l1.lzh", "l2.lzh"}) {
        SCOPED_TRACE(archive);
        const ToolRun t = run("lhasa", {"t", out(archive)}, dir_);
        EXPECT_EQ(t.code, 0) << t.out.toStdString();
        const QString target = dir_ + QStringLiteral("/x/l%1").arg(n++);
        Report report;
        // The name is asked for in Unicode while the archive holds CP932 bytes, so a match needs
        // the stored name decoded.
        EXPECT_EQ(extractEntry(out(archive), QStringLiteral("日本語ログ.qdb"), target, 1 << 30, &report), Extract::Ok)
            << report.text().toStdString();
        EXPECT_TRUE(readAll(target) == data);
    }
}

// lh5, lh6 and lh7 archives made by jlha (tests/data/lzh/make_lzh.sh), checked by lhasa.
TEST_F(ArchiveTest, CompressedLzhArchivesRestore)
{
    const QString fixtures = QStringLiteral(NUBRIX_TEST_DATA "/lzh");
    ASSERT_EQ(run("/usr/bin/python3", {fixtures + "/make_source.py", dir_ + "/source.qdb"}, dir_).code, 0);
    const QByteArray data = readAll(dir_ + "/source.qdb");
    // The fixed size also catches an unreadable source, which readAll would turn into empty data.
    ASSERT_EQ(data.size(), 36000);
    for (const char* archive : {"lh5.lzh", "lh6.lzh", "lh7.lzh"}) {
        SCOPED_TRACE(archive);
        const QString path = fixtures + "/" + archive;
        EXPECT_EQ(run("lhasa", {"t", path}, dir_).code, 0);
        QList<Entry> entries;
        Report report;
        ASSERT_TRUE(listArchive(path, &entries, &report)) << report.text().toStdString();
        ASSERT_EQ(entries.size(), 1);
        const QString target = dir_ + "/x/" + archive;
        EXPECT_EQ(extractEntry(path, QStringLiteral("JA1ABC.qdb"), target, 1 << 30, &report), Extract::Ok)
            << report.text().toStdString();
        EXPECT_TRUE(readAll(target) == data);
        // A cap below the entry's size stops it, and nothing stays.
        EXPECT_NE(extractEntry(path, QStringLiteral("JA1ABC.qdb"), target + ".capped", 1000, &report), Extract::Ok);
        // The cap of 1000 lies well below 36000, and the suffix gives the attempt a path of its
        // own, as target is already there.
        EXPECT_FALSE(QFile::exists(target + ".capped"));
    }
}

// Hostile archives: nothing is written but the one target, and only for a
// whole entry under its cap.
TEST_F(ArchiveTest, HostileArchivesNeverWriteOutside)
{
    // The helper one() writes a single uncompressed entry; shifted by 16, attr becomes the Unix
    // mode that marks a link, folder or device. Because the data is stored as it is, the script
    // can find it in crc.zip and flip a bit while the recorded CRC stays. dup.zip holds two base
    // names that differ only in case. bomb.zip packs 1024 blocks of 1 MiB of zeros, 1 GiB in all.
    const ToolRun py = python(QStringLiteral(R"PY(
import zipfile, stat
data = b'QSO' * 1000
def one(path, name, attr=None, body=data):
    z = zipfile.ZipFile(path, 'w', zipfile.ZIP_STORED)
    i = zipfile.ZipInfo(name)
    if attr is not None:
        i.external_attr = attr << 16
        i.create_system = 3
    z.writestr(i, body)
    z.close()
one('out/dotdot.zip', '../LOG.qdb')
one('out/subdotdot.zip', 'sub/../../LOG.qdb')
one('out/abs.zip', '/tmp/LOG.qdb')
one('out/back.zip', '\\LOG.qdb')
one('out/drive.zip', 'C:LOG.qdb')
one('out/ctrl.zip', 'LOG\x01.qdb')
one('out/link.zip', 'LOG.qdb', stat.S_IFLNK | 0o777, b'/etc/passwd')
one('out/dir.zip', 'LOG.qdb/', stat.S_IFDIR | 0o755, b'')
one('out/dev.zip', 'LOG.qdb', stat.S_IFCHR | 0o666, b'')
z = zipfile.ZipFile('out/dup.zip', 'w')
z.writestr('LOG.qdb', data); z.writestr('a/log.QDB', b'other')
z.close()
one('out/crc.zip', 'LOG.qdb')
b = bytearray(open('out/crc.zip', 'rb').read())
b[b.index(data) + 10] ^= 1
open('out/crc.zip', 'wb').write(b)
one('out/cut.zip', 'LOG.qdb')
open('out/cut.7z', 'wb')
z = zipfile.ZipFile('out/bomb.zip', 'w', zipfile.ZIP_DEFLATED, compresslevel=1)
with z.open('LOG.qdb', 'w', force_zip64=True) as f:
    block = bytes(1 << 20)
    for _ in range(1024):
        f.write(block)
z.close()
)PY"),
                              dir_);
    ASSERT_EQ(py.code, 0) << py.out.toStdString();
    {
        QFile cut(out("cut.zip"));
        // A zip keeps its central directory at the end, so the first half has the local header and
        // part of the data but no directory.
        ASSERT_TRUE(cut.resize(cut.size() / 2));
        ASSERT_EQ(run("7z", {"a", "-bd", out("whole.7z"), src("JA1ABC.qdb")}, dir_).code, 0);
        QByteArray seven = readAll(out("whole.7z"));
        // A 7z archive's header is at its end too, so losing the last 40 bytes damages the header
        // and not just the data.
        write(out("cut.7z"), seven.left(seven.size() - 40));
    }
    struct Case {
        const char* archive;
        const char* name;
        Extract expected;
    };
    // The results separate the reasons. An unsafe name or an entry that is not a regular file
    // counts as not found, even when asked for by its exact stored name, as C:LOG.qdb is. Two
    // matches are ambiguous, damaged archives fail, and an entry over the cap is too large.
    const Case cases[] = {
        {"dotdot.zip", "LOG.qdb", Extract::NotFound},   {"subdotdot.zip", "LOG.qdb", Extract::NotFound},
        {"abs.zip", "LOG.qdb", Extract::NotFound},      {"back.zip", "LOG.qdb", Extract::NotFound},
        {"drive.zip", "LOG.qdb", Extract::NotFound},    {"drive.zip", "C:LOG.qdb", Extract::NotFound},
        {"ctrl.zip", "LOG\x01.qdb", Extract::NotFound}, {"link.zip", "LOG.qdb", Extract::NotFound},
        {"dir.zip", "LOG.qdb", Extract::NotFound},      {"dev.zip", "LOG.qdb", Extract::NotFound},
        {"dup.zip", "LOG.qdb", Extract::Ambiguous},     {"crc.zip", "LOG.qdb", Extract::Failed},
        {"cut.zip", "LOG.qdb", Extract::Failed},        {"cut.7z", "JA1ABC.qdb", Extract::Failed},
        {"bomb.zip", "LOG.qdb", Extract::TooLarge},
    };
    // Seen from x, ../LOG.qdb would land in this folder, so its listing is taken before the first
    // extraction and must not change.
    const QStringList before = QDir(dir_).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        Report report;
        // 64 << 20 is 64 MiB, a sixteenth of what bomb.zip unpacks to. The cases can share one
        // target because none of them may leave it behind.
        EXPECT_EQ(extractEntry(out(c.archive), QString::fromLatin1(c.name), dir_ + "/x/target", 64 << 20, &report),
                  c.expected);
        EXPECT_TRUE(filesIn("x").isEmpty()) << filesIn("x").join(' ').toStdString();
        EXPECT_EQ(QDir(dir_).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
        EXPECT_FALSE(QFile::exists(QStringLiteral("/tmp/LOG.qdb")) && c.expected == Extract::NotFound &&
                     QByteArray(c.archive) == "abs.zip");
    }
    // A target that exists (or a link planted where it goes) is never written through.
    write(dir_ + "/x/victim", "keep");
    ASSERT_TRUE(QFile::link(dir_ + "/x/victim", dir_ + "/x/target"));
    Report report;
    // This archive is an ordinary one, so a failed extraction can only come from the link at the
    // target.
    ASSERT_EQ(run("zip", {"-q", "-j", out("good.zip"), src("JA1ABC.qdb")}, dir_).code, 0);
    EXPECT_EQ(extractEntry(out("good.zip"), "JA1ABC.qdb", dir_ + "/x/target", 1 << 30, &report), Extract::Failed);
    EXPECT_EQ(readAll(dir_ + "/x/victim"), QByteArray("keep"));
}

// An empty result means the name is refused. Both slashes separate folders and only the last part
// is returned, but a leading slash, a drive letter, a control character or a part that is ..
// refuses the whole name. So a/../LOG.qdb is refused although it would resolve to LOG.qdb, while
// ..qdb is an ordinary file name.
TEST(ArchiveNames, SafeBaseNames)
{
    const struct {
        const char* name;
        const char* base;
    } cases[] = {
        {"LOG.qdb", "LOG.qdb"},
        {"a/b/LOG.qdb", "LOG.qdb"},
        {"a\\LOG.qdb", "LOG.qdb"},
        {"../LOG.qdb", ""},
        {"a/../LOG.qdb", ""},
        {"/LOG.qdb", ""},
        {"\\LOG.qdb", ""},
        {"C:LOG.qdb", ""},
        {"c:\\LOG.qdb", ""},
        {"LOG\t.qdb", ""},
        {"LOG\x7f", ""},
        {"a/", ""},
        {"", ""},
        {"a/.", ""},
        {"..qdb", "..qdb"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(safeBaseName(QString::fromLatin1(c.name)), QString::fromLatin1(c.base)) << c.name;
}
