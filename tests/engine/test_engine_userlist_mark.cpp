// The mark of a user-list hit: the handle's byte 140, taken from the
// record's byte 54 (the 28th character of column 4).
#include "EngineFixture.h"

using namespace enginetest;

namespace {

std::string markOf(const UserListHandle& h) { return std::string(1, reinterpret_cast<const char*>(&h)[140]); }

} // namespace

TEST(UserListMark, SeekAndReadSetTheMarkFromByte54)
{
    char tmpl[] = "/tmp/nubrix-mark-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl, path = dir + "/V.txt";
    // Column 4 is 29 wide: its 28th character lands on record byte 54.
    const std::string pad27(27 - 5, ' ');
    writeFile(path, "title\r\n"
                    "JA1AAA\tname\t1001\tTokyo" + pad27 + "3\tdigit\r\n"
                    "JA1BBB\tname\t1001\tTokyo" + pad27 + "X\tletter\r\n"
                    "JA1CCC\tname\t1001\tShort\tno mark\r\n"
                    "JA1DDD\tname\t1001\t\x93\x8c\x8b\x9e" + std::string(23, ' ') + "7\tkanji before it\r\n");
    UserListHandle h;
    std::memset(&h, 0, sizeof h);
    ASSERT_EQ(User_open(nullptr, 1, &h, path.c_str()), 0);
    const struct { const char* key; const char* mark; } cases[] = {
        {"JA1AAA", "3"}, {"JA1BBB", " "}, {"JA1CCC", " "}, {"JA1DDD", "7"},
    };
    for (const auto& c : cases) {
        reinterpret_cast<char*>(&h)[140] = '?';
        const int pos = User_Seek(&h, c.key);
        ASSERT_GT(pos, 0) << c.key;
        EXPECT_EQ(markOf(h), c.mark) << "seek " << c.key;
        reinterpret_cast<char*>(&h)[140] = '?';
        ASSERT_EQ(User_Read('C', pos, &h), 0);
        EXPECT_EQ(markOf(h), c.mark) << "read " << c.key;
    }
    // Reading in input order sets it as well; a failed read leaves it.
    ASSERT_EQ(User_Read('Z', 1, &h), 0);
    EXPECT_EQ(markOf(h), "3");
    EXPECT_NE(User_Read('Z', 9, &h), 0);
    EXPECT_EQ(markOf(h), "3");
    EXPECT_EQ(std::string(h.Title), "title") << "the title after the mark stays";
    User_close(&h);
    std::filesystem::remove_all(dir);
}
