// The check that lets tests on the shared data skip at once, with the
// reason, when the data is not there.
#include "support/SharedData.h"

#include <QTemporaryDir>
#include <fstream>

TEST(SharedDataCheck, NamesWhatIsMissing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string folder = dir.path().toStdString();
    std::ofstream(folder + "/CTY.DAT") << "x";
    const struct {
        std::string folder;
        std::initializer_list<const char*> names;
        std::string expected;
    } cases[] = {
        {folder, {"CTY.DAT"}, ""},
        {folder, {"CTY.DAT", "jcc-jcg-ku.txt", "ward.txt"},
         "missing in the shared data folder " + folder + ": jcc-jcg-ku.txt, ward.txt"},
        {folder + "/none", {"CTY.DAT"}, "the shared data folder " + folder + "/none is missing"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(testsupport::MissingSharedData(c.folder, c.names), c.expected);
}

TEST(SharedDataCheck, PresentFilesLetTheTestRun)
{
    NUBRIX_NEED_SHARED_DATA("CTY.DAT");
    EXPECT_TRUE(testsupport::MissingSharedData(NUBRIX_SHARED_DATA, {"CTY.DAT"}).empty());
}
