// Text files: line ends read and written, long lines, failed writes that
// leave the old file whole, handles.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "EngineFixture.h"

using namespace enginetest;
namespace fs = std::filesystem;

namespace {

// A scratch folder for one test. The destructor gives the owner's permissions back before
// deleting, because a test may leave a subfolder at mode 0555, and nothing can be unlinked from
// such a folder by an ordinary user. Only the folder and its direct entries are reset, so a
// read-only folder nested deeper would need its own chmod.
struct Folder {
    std::string dir = scratchFolder("nubrix-text");
    ~Folder()
    {
        std::error_code ec;
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
        for (const auto& e : fs::directory_iterator(dir, ec))
            fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir, ec);
    }
    std::string operator/(const std::string& name) const { return dir + "/" + name; }
    std::vector<std::string> names() const
    {
        std::vector<std::string> v;
        for (const auto& e : fs::directory_iterator(dir))
            v.push_back(e.path().filename().string());
        // directory_iterator gives entries in no fixed order; sorted, the result can be compared
        // with a literal list.
        std::sort(v.begin(), v.end());
        return v;
    }
};

// Writes lines through the text-file calls; the result of the close.
int writeLines(const std::string& path, const std::vector<std::string>& lines)
{
    const int h = T_Create(path.c_str());
    if (h < 2)
        return -1;
    // The first refused line ends the loop, but the handle is still closed, so a refused line
    // shows up through the result of T_Close and no handle stays open.
    for (const auto& l : lines)
        if (T_Puts(l.c_str(), h) != 0)
            break;
    return T_Close(h);
}

// Every piece T_Gets gives with a buffer of size bytes.
std::vector<std::string> readPieces(const std::string& path, int size)
{
    std::vector<std::string> v;
    const int h = T_Open(path.c_str());
    if (h < 2)
        return {"<not opened>"};
    // T_Gets is told size, not the eight spare bytes behind it. The '#' fill stands out in the
    // compared text if a piece comes back without its terminating NUL.
    std::vector<char> buf(std::size_t(size) + 8, '#');
    int rc;
    // T_Gets returns 0 with a piece, 1 at the end of the file and something else on an error,
    // which is added as a last, visible piece. The limit of 1000 pieces stops a reader that never
    // reaches the end; rc is then still 0 and the list ends in "<error 0>".
    while ((rc = T_Gets(buf.data(), size, h)) == 0 && v.size() < 1000)
        v.emplace_back(buf.data());
    if (rc != 1)
        v.push_back("<error " + std::to_string(rc) + ">");
    EXPECT_EQ(T_Close(h), 0);
    return v;
}

} // namespace

TEST(EngineTextFile, LinesWrittenEndInCrLfUnlessTheyEndInLf)
{
    // Only the last character of a line decides: "abc\n" is written as it is, while "a\nb" and
    // "a\rb" still get CR LF. The last case closes without a single line and expects an empty
    // file. All cases write the same out.txt, so each also replaces the result of the one before.
    const struct {
        std::vector<std::string> lines;
        std::string file;
    } cases[] = {
        {{"abc"}, "abc\r\n"},
        {{"", ""}, "\r\n\r\n"},
        {{"abc\r\n", "def"}, "abc\r\ndef\r\n"},
        {{"abc\n", "def\n"}, "abc\ndef\n"},
        {{"a\rb"}, "a\rb\r\n"},
        {{"a\nb"}, "a\nb\r\n"},
        {{"\x93\xfa\x96\x7b JA1ABC"}, "\x93\xfa\x96\x7b JA1ABC\r\n"},
        {{}, ""},
    };
    const Folder f;
    for (const auto& c : cases) {
        ASSERT_EQ(writeLines(f / "out.txt", c.lines), 0);
        EXPECT_EQ(readFile(f / "out.txt"), c.file) << testing::PrintToString(c.lines);
    }
    EXPECT_EQ(f.names(), std::vector<std::string>{"out.txt"}) << "nothing else is left in the folder";
}

TEST(EngineTextFile, LinesReadKeepTheirEnds)
{
    // A buffer of size bytes holds size - 1 characters and the NUL: with size 4, "abcdefghi" comes
    // as three pieces of three. With size 6, "abcd\r" would fill the piece, but as LF follows, the
    // CR waits and comes with it as "\r\n"; before "xy" it stays. With size 2 only one character
    // fits, so holding the CR back would give an empty piece, and the pair is split.
    const struct {
        const char* what;
        std::string file;
        int size;
        std::vector<std::string> pieces;
    } cases[] = {
        {"CR LF", "ab\r\ncd\r\n", 250, {"ab\r\n", "cd\r\n"}},
        {"LF", "ab\ncd\n", 250, {"ab\n", "cd\n"}},
        {"mixed, last line without an end", "ab\r\ncd\nef", 250, {"ab\r\n", "cd\n", "ef"}},
        {"empty lines", "\r\n\n\r\n", 250, {"\r\n", "\n", "\r\n"}},
        {"empty file", "", 250, {}},
        {"a lone CR is no line end", "a\rb\n", 250, {"a\rb\n"}},
        {"longer than the buffer", "abcdefghi\r\nij\n", 4, {"abc", "def", "ghi", "\r\n", "ij\n"}},
        {"CR held back to its LF", "abcd\r\nef\n", 6, {"abcd", "\r\n", "ef\n"}},
        {"CR at the end of a piece, no LF after", "abcd\rxy\n", 6, {"abcd\r", "xy\n"}},
        {"one byte at a time", "ab\r\n", 2, {"a", "b", "\r", "\n"}},
        {"NUL-free CP932 text", "\x93\xfa\x96\x7b\r\n", 250, {"\x93\xfa\x96\x7b\r\n"}},
    };
    const Folder f;
    for (const auto& c : cases) {
        writeFile(f / "in.txt", c.file);
        EXPECT_EQ(readPieces(f / "in.txt", c.size), c.pieces) << c.what;
    }
}

TEST(EngineTextFile, LinesCopiedThroughBothCallsKeepTheFileByteForByte)
{
    // As a file split into others is copied: each line read is written.
    std::string big;
    // Every third line, starting with the first, ends in CR LF and the others in LF, so a copy
    // that settled on one kind of line end would differ.
    for (int i = 0; i < 20000; ++i)
        big += "2501" + std::to_string(i) + (i % 3 ? "  -12  0.1 1234 ~  CQ JA1ABC PM95\n" : " FT8\r\n");
    // The copy is exact only under two conditions that these texts meet: each line fits the
    // 250-byte buffer, and the last line has an end. T_Puts would add CR LF to a piece of a longer
    // line or to an unfinished last line.
    const std::string files[] = {"ab\r\ncd\r\n", "ab\ncd\n", "ab\r\ncd\n\n\r\nef\r\n", big};
    const Folder f;
    for (const auto& text : files) {
        writeFile(f / "in.txt", text);
        const int in = T_Open((f / "in.txt").c_str());
        const int out = T_Create((f / "out.txt").c_str());
        ASSERT_GE(in, 2);
        ASSERT_GE(out, 2);
        char line[250];
        while (T_Gets(line, sizeof line, in) == 0)
            ASSERT_EQ(T_Puts(line, out), 0);
        EXPECT_EQ(T_Close(in), 0);
        ASSERT_EQ(T_Close(out), 0);
        // Compared inside EXPECT_TRUE, so a mismatch prints the size and not both texts in full.
        EXPECT_TRUE(readFile(f / "out.txt") == text) << text.size() << " bytes";
    }
}

TEST(EngineTextFile, LinesLongerThanTheWriteBufferAndManyLinesArriveWhole)
{
    std::vector<std::string> lines;
    std::string expect;
    // Short lines stand between the huge ones, so text that overtakes other text is noticed. The
    // size 256 * 1024 - 2 makes exactly 262144 bytes once its CR LF is added, while 256 * 1024
    // passes that mark by two.
    const std::size_t sizes[] = {10, 700 * 1024, 3, 256 * 1024, 256 * 1024 - 2, 1};
    for (int round = 0; round < 3; ++round)
        for (std::size_t n : sizes) {
            // The letter moves on with each line, 'a' to 'r' for the 18 lines of three rounds, so
            // a swapped or repeated line of the same length still changes the text.
            lines.push_back(std::string(n, char('a' + lines.size() % 26)));
            expect += lines.back() + "\r\n";
        }
    for (int i = 0; i < 100000; ++i) {
        lines.push_back("<CALL:6>JA1ABC <QSO_DATE:8>20250101 <EOR> " + std::to_string(i));
        expect += lines.back() + "\r\n";
    }
    const Folder f;
    ASSERT_EQ(writeLines(f / "big.adi", lines), 0);
    EXPECT_TRUE(readFile(f / "big.adi") == expect);
}

TEST(EngineTextFile, TheOldFileStaysUntilTheNewOneIsClosed)
{
    const Folder f;
    writeFile(f / "list.csv", "old\r\n");
    ::chmod((f / "list.csv").c_str(), 0600);
    const int h = T_Create((f / "list.csv").c_str());
    ASSERT_GE(h, 2);
    // Each line is 42 characters plus CR LF, 44 bytes, so about 2.2 million bytes go through the
    // handle before the old content is checked again.
    for (int i = 0; i < 50000; ++i)
        ASSERT_EQ(T_Puts("new line of some length to pass the buffer", h), 0);
    EXPECT_EQ(readFile(f / "list.csv"), "old\r\n");
    ASSERT_EQ(T_Close(h), 0);
    EXPECT_EQ(readFile(f / "list.csv").size(), 50000u * 44u);
    struct stat st{};
    ASSERT_EQ(::stat((f / "list.csv").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "a replaced file keeps its permissions";
    EXPECT_EQ(f.names(), std::vector<std::string>{"list.csv"});

    // Written through a link, the file it names is replaced and the link kept.
    ASSERT_EQ(::symlink("list.csv", (f / "link.csv").c_str()), 0);
    ASSERT_EQ(writeLines(f / "link.csv", {"through the link"}), 0);
    // Replacing the directory entry link.csv itself would leave list.csv with its old lines and
    // turn the link into a plain file; this check and the next one each catch half of that.
    EXPECT_EQ(readFile(f / "list.csv"), "through the link\r\n");
    EXPECT_TRUE(fs::is_symlink(f / "link.csv"));
    EXPECT_EQ(f.names(), (std::vector<std::string>{"link.csv", "list.csv"}));
}

TEST(EngineTextFile, AWriteFailingOnTheFileSizeLimitFailsAndKeepsTheOldFile)
{
    // The limit is met while lines are still taken (the buffer goes out on
    // the way), or only when the close writes the rest out.
    const struct {
        // A line takes 59 bytes with its CR LF. 20000 lines are 1180000 bytes against a limit of
        // 65536, so a T_Puts must fail on the way. 100 lines are 5900 bytes, above the limit of
        // 1000 too, yet all of them are accepted and the failure has to come from T_Close.
        const char* what;
        rlim_t limit;
        int lines;
        bool putFails;
    } cases[] = {
        {"during the writes", 64 * 1024, 20000, true},
        {"at the close", 1000, 100, false},
    };
    for (const auto& c : cases) {
        const Folder f;
        writeFile(f / "out.adi", "old file\r\n");
        // The limit is set in a child because it holds for a whole process and the tests after
        // this one must still write. Ignoring SIGXFSZ there turns the kill into a failed write
        // with EFBIG. The child reports by exit code, one number for each check, since a gtest
        // failure recorded in it would not reach the parent.
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::signal(SIGXFSZ, SIG_IGN);
            rlimit lim{c.limit, c.limit};
            if (::setrlimit(RLIMIT_FSIZE, &lim) != 0)
                _exit(10);
            const int h = T_Create((f / "out.adi").c_str());
            if (h < 2)
                _exit(11);
            int failedAt = -1;
            for (int i = 0; i < c.lines && failedAt < 0; ++i)
                if (T_Puts("<CALL:6>JA1ABC <QSO_DATE:8>20250101 <TIME_ON:4>1234 <EOR>", h) != 0)
                    failedAt = i;
            // Once failed, a line more is refused too.
            if (failedAt >= 0 && T_Puts("x", h) == 0)
                _exit(12);
            if ((failedAt >= 0) != c.putFails)
                _exit(13);
            if (T_Close(h) == 0)
                _exit(14);
            // errno is read directly after T_Close; another library call in between could change
            // it.
            if (errno != EFBIG)
                _exit(15);   // the reason, for the caller's message
            // _exit runs no destructors, so the child's copy of f does not delete the folder that
            // the parent is about to inspect.
            _exit(0);
        }
        int st = 0;
        ASSERT_EQ(::waitpid(pid, &st, 0), pid);
        ASSERT_TRUE(WIFEXITED(st)) << c.what;
        EXPECT_EQ(WEXITSTATUS(st), 0) << c.what;
        EXPECT_EQ(readFile(f / "out.adi"), "old file\r\n") << c.what;
        EXPECT_EQ(f.names(), std::vector<std::string>{"out.adi"}) << c.what;
    }
}

TEST(EngineTextFile, AFolderThatCannotBeWrittenGivesNoHandle)
{
    const Folder f;
    ASSERT_EQ(::mkdir((f / "ro").c_str(), 0755), 0);
    writeFile(f / "ro/old.txt", "old\r\n");
    ASSERT_EQ(::chmod((f / "ro").c_str(), 0555), 0);
    // The child may run as another user and has to pass through this folder. Without search
    // permission for others, T_Create would fail here already and the test would say nothing about
    // the read-only folder.
    ASSERT_EQ(::chmod(f.dir.c_str(), 0755), 0);
    // The file itself may be writable: only a whole replacement is made.
    ::chmod((f / "ro/old.txt").c_str(), 0666);
    const pid_t pid = ::fork();
    // The group is changed before the user, because after setuid the process no longer has the
    // right to change its group.
    if (pid == 0) {
        // A superuser writes anywhere: the check runs as nobody.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            _exit(10);
        if (T_Create((f / "ro/old.txt").c_str()) >= 2)
            _exit(11);
        if (T_Create((f / "ro/new.txt").c_str()) >= 2)
            _exit(12);
        // The parent folder does not exist: T_Create has to fail and not make it.
        if (T_Create((f / "missing/new.txt").c_str()) >= 2)
            _exit(13);
        _exit(0);
    }
    int st = 0;
    ASSERT_EQ(::waitpid(pid, &st, 0), pid);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 0);
    EXPECT_EQ(readFile(f / "ro/old.txt"), "old\r\n");
}

TEST(EngineTextFile, HandlesBelowTwoAndWrongHandlesFail)
{
    const Folder f;
    writeFile(f / "in.txt", "a\r\n");
    EXPECT_EQ(T_Open((f / "missing.txt").c_str()), 0);
    // On Linux a plain open for reading succeeds on a folder and only the read fails, so the
    // refusal cannot be left to the open call alone.
    EXPECT_EQ(T_Open(f.dir.c_str()), 0) << "a folder";
    EXPECT_EQ(T_Open(nullptr), 0);
    EXPECT_EQ(T_Create(f.dir.c_str()), 0) << "a folder";
    EXPECT_EQ(T_Create(""), 0);
    const int in = T_Open((f / "in.txt").c_str());
    const int out = T_Create((f / "out.txt").c_str());
    ASSERT_GE(in, 2);
    ASSERT_GE(out, 2);
    EXPECT_NE(in, out);
    char buf[16];
    for (int bad : {0, 1, -1, 99999})
        EXPECT_TRUE(T_Gets(buf, sizeof buf, bad) != 0 && T_Puts("x", bad) != 0 && T_Close(bad) != 0) << bad;
    EXPECT_NE(T_Puts("x", in), 0) << "a file opened for reading";
    EXPECT_NE(T_Gets(buf, sizeof buf, out), 0) << "a file being written";
    // A size of 1 holds only the NUL. The call must fail without using up the line: the next read
    // still returns 0, and only the one after it reports the end.
    EXPECT_NE(T_Gets(buf, 1, in), 0) << "no room for a byte";
    EXPECT_EQ(T_Gets(buf, sizeof buf, in), 0);
    EXPECT_EQ(T_Gets(buf, sizeof buf, in), 1) << "the end";
    EXPECT_EQ(T_Close(in), 0);
    EXPECT_NE(T_Close(in), 0) << "closed twice";
    // A line lost to a null text must not let the file replace anything.
    writeFile(f / "out.txt", "old");
    EXPECT_NE(T_Puts(nullptr, out), 0);
    EXPECT_NE(T_Close(out), 0);
    EXPECT_EQ(readFile(f / "out.txt"), "old");
}

// A writer killed before T_Close leaves its temporary file beside the
// target; the next T_Create of that target removes it, and leaves alone the
// one of a writer still running and files that only look alike.
TEST(EngineTextFile, LeftoversOfAKilledWriterGoAtTheNextCreate)
{
    Folder f;
    const std::string target = f / "QsoError.txt";
    const pid_t killed = ::fork();
    if (killed == 0) {
        // The close is tried with a wrong handle and must fail, so the real one stays open when
        // _exit ends the process. That leaves the disk as a killed writer would.
        const int h = T_Create(target.c_str());
        _exit(h >= 2 && T_Puts("half written", h) == 0 && T_Close(h + 1000) != 0 ? 0 : 1);
    }
    int st = 0;
    // Until it is waited for, the ended child remains a zombie, and a look for its process id
    // would still find it. The wait therefore has to come before the next T_Create.
    ASSERT_EQ(::waitpid(killed, &st, 0), killed);
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    ASSERT_EQ(f.names().size(), 1u) << "the killed writer's file is there";
    // A running writer (this test's parent process) and look-alikes.
    const std::vector<std::string> stay = {"QsoError.txt." + std::to_string(::getppid()) + "-1.tmp",
                                           "QsoError.txt.notes.tmp", "QsoError.txt.123.tmp", "Other.txt.1-1.tmp"};
    // The first name has the full form, target, process id, number and .tmp, and stays only
    // because that process is running. The next two lack the id and number pair, and the last
    // belongs to another target.
    for (const auto& n : stay)
        writeFile(f / n, "x");
    const int h = T_Create(target.c_str());
    ASSERT_GE(h, 2);
    ASSERT_EQ(T_Puts("whole", h), 0);
    ASSERT_EQ(T_Close(h), 0);
    std::vector<std::string> want = stay;
    want.push_back("QsoError.txt");
    std::sort(want.begin(), want.end());
    EXPECT_EQ(f.names(), want);
    EXPECT_EQ(readFile(target), "whole\r\n");
}
