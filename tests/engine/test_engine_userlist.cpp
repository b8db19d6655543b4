// User lists as the lookup and the list viewer read them.
#include "EngineFixture.h"

#include <ctime>
#include <fcntl.h>

using namespace enginetest;

namespace {

// Gives each test its own list file and a handle that starts out closed: Count -1 is also the
// value User_close leaves behind. TearDown closes in every case, so User_close has to accept a
// handle that a test has already closed.
class UserListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/nubrix-users-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
        path = dir + "/UserList.usr";
        // The first line is the title and the blank line gives no entry, which leaves four, one of
        // them separated by commas. JA1ABC stands there twice, apart from each other, to show how
        // equal callsigns are ordered.
        writeFile(path, "2024.05 edition\r\n"
                        "JA1ABC\tJA1ABC\t1001\tTokyo\tnote one\r\n"
                        "8J1XX\t8J1XX Special\t100101\tChiyoda\t\x7fnqsl\r\n"
                        "JA0ZZZ,JA0ZZZ,1702,Niigata,comma list\r\n"
                        "\r\n"
                        "JA1ABC\tJA1ABC\t1001\tTokyo\tsecond entry\r\n");
        std::memset(&h, 0, sizeof h);
        h.Count = -1;
    }
    void TearDown() override
    {
        User_close(&h);
        std::filesystem::remove_all(dir);
    }
    std::string dir, path;
    UserListHandle h;
};

} // namespace

TEST_F(UserListTest, OpenReadsTitleAndEntries)
{
    ASSERT_EQ(User_open(nullptr, 0, &h, path.c_str()), 0);
    EXPECT_EQ(int(h.Count), 4);
    EXPECT_STREQ(h.Title, "2024.05 edition");
    EXPECT_EQ(std::string(h.Path), path);
    // Opening already loads the first entry of the file into Rec. The columns are filled up with
    // blanks, so they are compared by length, here with one blank after the callsign.
    EXPECT_EQ(std::string(h.Rec.Col1, 7), "JA1ABC ");
    ASSERT_EQ(User_Read('Z', 3, &h), 0);
    EXPECT_EQ(std::string(h.Rec.Col4, 7), "Niigata");
    EXPECT_NE(User_Read('Z', 5, &h), 0);
    EXPECT_NE(User_Read('c', 0, &h), 0);
}

TEST_F(UserListTest, SeekThenReadTheFollowingEntries)
{
    ASSERT_EQ(User_open(nullptr, 0, &h, path.c_str()), 0);
    // User_Seek returns the position in callsign order, counted from 1, and loads that entry; 0
    // means not found. Of equal callsigns it gives the one that comes first in the file.
    const int pos = User_Seek(&h, "JA1ABC      ");
    ASSERT_GT(pos, 0);
    EXPECT_EQ(std::string(h.Rec.Col5, 8), "note one");
    // Entries of one callsign follow each other in callsign order.
    ASSERT_EQ(User_Read('C', pos + 1, &h), 0);
    EXPECT_EQ(std::string(h.Rec.Col5, 12), "second entry");
    EXPECT_EQ(User_Seek(&h, "JA1ABC/3"), pos) << "a portable call finds its base";
    EXPECT_EQ(User_Seek(&h, "JA9NONE"), 0);
    EXPECT_EQ(User_Seek(&h, "       "), 0);
    const int special = User_Seek(&h, "8J1XX");
    ASSERT_GT(special, 0);
    EXPECT_EQ(static_cast<unsigned char>(h.Rec.Col5[0]), 127) << "nQSL mark";
    // Area-code order.
    ASSERT_EQ(User_Read('J', 1, &h), 0);
    EXPECT_EQ(std::string(h.Rec.Col3, 4), "1001");
    // Codes are ordered as text: 1001, 1001, 100101, 1702. Ordered as numbers, 100101 would be the
    // last and position 4 would not be 1702.
    ASSERT_EQ(User_Read('J', 4, &h), 0);
    EXPECT_EQ(std::string(h.Rec.Col3, 4), "1702");
}

TEST_F(UserListTest, ClosedOrMissingListsAnswerNothing)
{
    EXPECT_EQ(User_open(nullptr, 1, &h, (dir + "/none.txt").c_str()), kErrOpen);
    EXPECT_EQ(User_Seek(&h, "JA1ABC"), 0);
    ASSERT_EQ(User_open(nullptr, 1, &h, path.c_str()), 0);
    ASSERT_EQ(User_close(&h), 0);
    EXPECT_EQ(int(h.Count), -1);
    EXPECT_EQ(User_Seek(&h, "JA1ABC"), 0);
    EXPECT_NE(User_Read('Z', 1, &h), 0);
}

TEST_F(UserListTest, DateTextFlagsAndInputNumbers)
{
    // The title line's display flags and the file's date; a plain title
    // reads as before.
    struct Case {
        const char* title;
        const char* shown;
        int flags;
    } cases[] = {
        {"2024.05 edition", "2024.05 edition", 0},
        {"2024.05 edition\tHIDE=1", "2024.05 edition", 1},
        {"Lists\tHIDE=3", "Lists", 3},
        {"Lists\tother", "Lists", 0},
    };
    for (const Case& c : cases) {
        writeFile(path, std::string(c.title) + "\r\nJA1ABC\tJA1ABC\t1001\tTokyo\tx\r\nJA0AAA\tJA0AAA\t1701\tNiigata\ty\r\n");
        // The date is set after writing, as writing would bring it back to today. tm_mon counts
        // from 0, so 10 is November, and noon keeps the day even if the local time shifts by an
        // hour.
        struct timespec times[2] = {};
        struct tm t {};
        t.tm_year = 2023 - 1900, t.tm_mon = 10, t.tm_mday = 9, t.tm_hour = 12;
        times[0].tv_sec = times[1].tv_sec = mktime(&t);
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        // From the second round on, this opens over a handle still open from the round before;
        // title, flags and date must all come from the new file.
        ASSERT_EQ(User_open(nullptr, 0, &h, path.c_str()), 0) << c.title;
        EXPECT_STREQ(h.Title, c.shown);
        EXPECT_EQ(User_Flags(&h), c.flags) << c.title;
        EXPECT_STREQ(User_DateText(&h), "2023/11/09");
        // In callsign order JA0AAA comes first: input number 2.
        ASSERT_EQ(User_Read('C', 1, &h), 0);
        EXPECT_EQ(User_InputNo(&h), 2);
        ASSERT_EQ(User_Read('Z', 1, &h), 0);
        EXPECT_EQ(User_InputNo(&h), 1);
        // A seek sets the input number too: JA0AAA is first by callsign but second in the file.
        EXPECT_EQ(User_Seek(&h, "JA0AAA      "), 1);
        EXPECT_EQ(User_InputNo(&h), 2);
    }
    User_close(&h);
    EXPECT_STREQ(User_DateText(&h), "");
    EXPECT_EQ(User_Flags(&h), 0);
}
