#pragma once
// A fresh log in a temporary folder for each test.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "engine/Nubrix50.h"

namespace enginetest {

using namespace nubrix;

inline std::string readFile(const std::string& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& p, const std::string& bytes)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// Runs a shell command; its standard output.
inline std::string runCommand(const std::string& cmd)
{
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
        out.append(buf, n);
    ::pclose(p);
    return out;
}

// What python3-dbfread makes of a table: "<header count> <records it
// lists>" and the callsign of each record, one a line (deleted ones too).
inline std::string dbfreadListing(const std::string& table)
{
    const std::string script = "import sys\n"
                               "from dbfread import DBF\n"
                               "t = DBF(sys.argv[1], raw=True, load=True)\n"
                               "print(t.header.numrecords, len(t.records) + len(t.deleted))\n"
                               "for r in t.records + t.deleted:\n"
                               "    print(r['CALL'].rstrip(b' ').decode('ascii', 'replace'))\n";
    return runCommand("/usr/bin/python3 -c \"" + script + "\" " + table + " 2>&1");
}

// A new folder for a test's files. The engine syncs what it writes; on a
// memory file system those syncs cost nothing, and everything else (files,
// maps, renames, locks) behaves as on a disk. Falls back to /tmp.
inline std::string scratchFolder(const std::string& prefix)
{
    std::error_code ec;
    const bool shm = std::filesystem::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0;
    std::string t = (shm ? "/dev/shm/" : "/tmp/") + prefix + "-XXXXXX";
    return ::mkdtemp(t.data()) ? t : std::string();
}

inline void setText(char* field, const std::string& s) { std::memcpy(field, s.c_str(), s.size() + 1); }

// Writes a variable field through the record's own offsets.
inline void setVar(QsoRecord& q, int k, const std::string& s)
{
    const std::size_t off = q.VarOffset(k);
    if (off < 57 || off - 57 + s.size() + 1 > sizeof q.VarArea)
        return;
    std::memcpy(q.VarArea + (off - 57), s.c_str(), s.size() + 1);
}

// Fills the block's record with one QSO.
inline void fillQso(LogBlock& b, const std::string& call, const std::string& date, const std::string& time,
                    const std::string& code = "1001", const std::string& freq = "7.026",
                    const std::string& remarks = "")
{
    std::memset(b.Qso.Call, 0, sizeof b.Qso.Call);
    setText(b.Qso.Call, call);
    setText(b.Qso.Date, date);
    setText(b.Qso.Time, time);
    setText(b.Qso.Code, code);
    setText(b.Qso.GL, "PM95");
    setText(b.Qso.QSL, "J  ");
    b.Qso.Flags = 0;
    b.PointFields();
    setVar(b.Qso, VHis, "599");
    setVar(b.Qso, VMy, "579");
    setVar(b.Qso, VFreq, freq);
    setVar(b.Qso, VMode, "CW");
    setVar(b.Qso, VName, "Taro");
    setVar(b.Qso, VQth, "Tokyo");
    setVar(b.Qso, VRemarks1, remarks);
    setVar(b.Qso, VRemarks2, "");
}

inline std::string trim(const char* p)
{
    std::string s(p);
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = scratchFolder("nubrix-engine");
        ASSERT_FALSE(dir.empty());
        dataPath = dir + "/NUBRIX.MST";
        createLog();
        block = std::make_unique<LogBlock>();
        std::memset(block.get(), 0, sizeof(LogBlock));
        ASSERT_EQ(NubrixOpen(nullptr, block.get(), dataPath.c_str(), 33), 0);
    }
    void TearDown() override
    {
        if (block)
            NubrixClose(block.get(), 5);
        std::filesystem::remove_all(dir);
    }
    virtual void createLog()
    {
        QsoTableLayout layout{};
        const int w[8] = {3, 3, 7, 4, 12, 28, 54, 54};
        for (int k = 0; k < 8; ++k)
            layout.Field[k].Width = w[k];
        ASSERT_EQ(dbf_create((dir + "/NUBRIX.qdb").c_str(), &layout), 0);
    }
    int append(const std::string& call, const std::string& date, const std::string& time,
               const std::string& code = "1001", const std::string& freq = "7.026", const std::string& remarks = "")
    {
        fillQso(*block, call, date, time, code, freq, remarks);
        int answer = 0;
        return ZVK_append(block.get(), 16, &answer);
    }
    void reopen()
    {
        ASSERT_EQ(NubrixClose(block.get(), 0), 0);
        ASSERT_EQ(NubrixOpen(nullptr, block.get(), nullptr, 0), 0);
    }

    std::string dir;
    std::string dataPath;
    std::unique_ptr<LogBlock> block;
};

} // namespace enginetest
