// Our tables read by standard dBase readers (python3-dbfread, dbview).
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "EngineFixture.h"
#include "platform/text/Cp932.h"

using namespace enginetest;

namespace {

std::string hex(const std::string& s)
{
    static const char* d = "0123456789abcdef";
    std::string h;
    for (unsigned char c : s) {
        h += d[c >> 4];
        h += d[c & 15];
    }
    return h;
}

struct Row {
    std::string call, name, qth, remarks;
};

class InteropTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        rows = {{"JA1ABC", cp932::fromUtf8("太郎"), cp932::fromUtf8("東京都千代田区"), cp932::fromUtf8("ｶﾀｶﾅと漢字")},
                {"7K4XYZ/1", "Hanako", cp932::fromUtf8("横浜市"), "plain text"},
                {"W1AW", cp932::fromUtf8("ソ連"), "Newington", cp932::fromUtf8("表示")}};
        for (const auto& r : rows) {
            fillQso(*block, r.call, "24/05/01", "12:34J", "1001", "7.026", r.remarks);
            setVar(block->Qso, VName, r.name);
            setVar(block->Qso, VQth, r.qth);
            ASSERT_EQ(DB_append(block.get(), 0), 0);
        }
        ASSERT_EQ(NubrixClose(block.get(), 0), 0);
        qdb = dir + "/NUBRIX.qdb";
    }
    std::vector<Row> rows;
    std::string qdb;
};

} // namespace

TEST_F(InteropTest, DbfreadSeesTheSameBytesAndTexts)
{
    const std::string script =
        "import sys\n"
        "from dbfread import DBF\n"
        "t = DBF(sys.argv[1], raw=True)\n"
        "print(len(t.fields), len(t))\n"
        "print(' '.join('%s:%d' % (f.name, f.length) for f in t.fields))\n"
        "for r in t:\n"
        "    print('|'.join(r[k].rstrip(b' ').hex() for k in ('CALL', 'NAME', 'QTH', 'REMARKS1')))\n"
        "for r in DBF(sys.argv[1], encoding='cp932'):\n"
        "    print(r['QTH'].rstrip())\n";
    writeFile(dir + "/read.py", script);
    const std::string out = runCommand("/usr/bin/python3 " + dir + "/read.py " + qdb + " 2>&1");
    std::string want = "14 3\nCALL:20 DATETIME:6 CODE:6 GL:6 QSL:3 FLAGS:2 HIS:3 MY:3 FREQ:7 MODE:4 NAME:12 "
                       "QTH:28 REMARKS1:54 REMARKS2:54\n";
    for (const auto& r : rows)
        want += hex(r.call) + "|" + hex(r.name) + "|" + hex(r.qth) + "|" + hex(r.remarks) + "\n";
    for (const auto& r : rows)
        want += cp932::toUtf8(r.qth) + "\n";
    EXPECT_EQ(out, want);
}

TEST_F(InteropTest, DbviewListsTheRecords)
{
    const std::string out = runCommand("dbview -b -t -d '|' " + qdb + " 2>&1");
    std::size_t lines = 0, at = 0;
    for (const auto& r : rows) {
        const std::size_t pos = out.find(r.call, at);
        ASSERT_NE(pos, std::string::npos) << r.call << " in\n" << out;
        const std::size_t end = out.find('\n', pos);
        const std::string line = out.substr(pos, end - pos);
        EXPECT_NE(line.find(r.name), std::string::npos) << line;
        EXPECT_NE(line.find(r.qth), std::string::npos) << line;
        EXPECT_NE(line.find(r.remarks), std::string::npos) << line;
        at = end;
        ++lines;
    }
    EXPECT_EQ(lines, rows.size());
    const std::string info = runCommand("dbview -i -o " + qdb + " 2>&1");
    EXPECT_NE(info.find("Number of recs: 3"), std::string::npos) << info;
    EXPECT_NE(info.find("Record length : 209"), std::string::npos) << info;
}

// The date-time stamp and the flags are binary inside character fields: in
// text mode a reader decodes them as CP932 and fails on UTC minutes 01-31
// (bytes 0x81-0x9F are lead bytes). The recipe: read those two raw (the
// flags a little-endian word), the rest as CP932.
TEST_F(EngineTest, StandardReaderReadsStampsRawAndTextsAsCp932)
{
    struct Row {
        const char* call;
        const char* date;
        const char* time;
        const char* stamp;   // as the recipe prints it
        std::uint16_t flags;
    };
    const Row rows[] = {
        {"JA1ABC", "24/05/01", "10:05U", "2024/05/01 10:05U", 0}, // hour byte 0x0A, minute byte 0x85
        {"W1AW", "99/12/31", "13:31U", "1999/12/31 13:31U", 0x0285}, // 0x0D, 0x9F; flag bytes 0x85 0x02
        {"7K4XYZ", "24/06/13", "00:01U", "2024/06/13 00:01U", 0x8001}, // 0x81
        {"JH2AAA", "24/06/10", "23:59J", "2024/06/10 23:59J", 0xFFFF},
    };
    const std::string qth = cp932::fromUtf8("東京都");
    for (const auto& r : rows) {
        fillQso(*block, r.call, r.date, r.time);
        block->Qso.Flags = r.flags;
        setVar(block->Qso, VQth, qth);
        ASSERT_EQ(DB_append(block.get(), 0), 0);
    }
    ASSERT_EQ(NubrixClose(block.get(), 0), 0);
    const std::string script =
        "import sys\n"
        "from dbfread import DBF, FieldParser\n"
        "class StampRaw(FieldParser):\n"
        "    def parseC(self, field, data):\n"
        "        if field.name in ('DATETIME', 'FLAGS'):\n"
        "            return data\n"
        "        return FieldParser.parseC(self, field, data)\n"
        "for r in DBF(sys.argv[1], encoding='cp932', parserclass=StampRaw):\n"
        "    s = r['DATETIME']\n"
        "    print(r['CALL'].rstrip(), '%02d%02d/%02d/%02d %02d:%02d%s' % (s[0], s[1], s[2], s[3], s[4], s[5] & 0x7F,\n"
        "          'U' if s[5] & 0x80 else 'J'), r['QTH'].rstrip(), int.from_bytes(r['FLAGS'], 'little'))\n"
        "try:\n"
        "    list(DBF(sys.argv[1], encoding='cp932'))\n"
        "    print('text mode read it')\n"
        "except UnicodeDecodeError:\n"
        "    print('text mode fails')\n";
    writeFile(dir + "/recipe.py", script);
    const std::string out = runCommand("/usr/bin/python3 " + dir + "/recipe.py " + dir + "/NUBRIX.qdb 2>&1");
    std::string want;
    for (const auto& r : rows)
        want += std::string(r.call) + " " + r.stamp + " " + cp932::toUtf8(qth) + " " + std::to_string(r.flags) + "\n";
    EXPECT_EQ(out, want + "text mode fails\n");
}

// A full disk (here a file size limit) refuses an append part-way through the
// record or its end mark: the file is cut back as it was, so standard readers
// count what the header says, and the next append after room is made lands
// right after the last record.
TEST_F(EngineTest, ARefusedAppendLeavesNoPartialRecord)
{
    for (int n = 0; n < 3; ++n)
        ASSERT_EQ(append("JA1AA" + std::to_string(n), "24/05/01", "12:34J"), 0);
    ASSERT_EQ(ZVK_flush(block.get()), 0);
    const std::string qdb = dir + "/NUBRIX.qdb";
    const int recLen = block->QsoDbf.RecordLength;
    // Room for none of it, part of the record, the record without its end mark.
    for (const int room : {0, recLen / 2, recLen - 1}) {
        const std::string before = readFile(qdb);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit lim{rlim_t(before.size()) + rlim_t(room), RLIM_INFINITY};
            ::setrlimit(RLIMIT_FSIZE, &lim);
            fillQso(*block, "JA9FULL", "24/05/02", "12:34J");
            int answer = 0;
            _exit(ZVK_append(block.get(), 16, &answer) == 0 ? 1 : 0);
        }
        int st = 0;
        ASSERT_EQ(::waitpid(pid, &st, 0), pid);
        ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "room " << room << ": the append was not refused";
        const std::string after = readFile(qdb);
        EXPECT_EQ(after.size(), before.size()) << "room " << room;
        EXPECT_EQ(after.substr(32), before.substr(32)) << "room " << room;
        EXPECT_EQ(dbfreadListing(qdb), "3 3\nJA1AA0\nJA1AA1\nJA1AA2\n") << "room " << room;
    }
    ASSERT_EQ(append("JA1AA3", "24/05/01", "12:34J"), 0);
    reopen();
    EXPECT_EQ(block->RecordCount(), 4);
    EXPECT_EQ(dbfreadListing(qdb), "4 4\nJA1AA0\nJA1AA1\nJA1AA2\nJA1AA3\n");
}
