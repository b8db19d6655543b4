/*
 * Checks the file helpers on real files in a temporary folder that each test gets anew. The
 * fixture's write makes a source file, which is then measured, copied and compared byte for byte.
 * Failed calls must report -1 or false and leave no target behind.
 */
#include "core/FileHelpers.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace nubrix;

// ---------------------------------------------------------------- files

class FileHelpers : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString write(const char* name, const QByteArray& data)
    {
        const QString p = dir.filePath(QString::fromLatin1(name));
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
        return p;
    }
};

TEST_F(FileHelpers, SizeCopyAndFreeSpace)
{
    // The i / 251 term shifts the pattern as it goes, so a block that is repeated or out of place
    // in the copy shows up.
    QByteArray data;
    for (int i = 0; i < 200000; ++i)
        data.append(static_cast<char>(i * 7 + i / 251));
    const QString src = write("src.bin", data);
    EXPECT_EQ(GetFileSizeByName(src), 200000);
    EXPECT_EQ(GetFileSizeByName(dir.filePath("missing")), -1);
    EXPECT_EQ(GetFileSizeByName(dir.path()), -1);

    const QString dst = dir.filePath("dst.bin");
    ASSERT_TRUE(CopyFileWithPump(src, dst));
    QFile f(dst);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), data);

    // Onto itself: refused, and the file is intact.
    EXPECT_FALSE(CopyFileWithPump(src, src));
    EXPECT_EQ(GetFileSizeByName(src), 200000);
    EXPECT_FALSE(CopyFileWithPump(dir.filePath("missing"), dir.filePath("x")));
    EXPECT_FALSE(QFile::exists(dir.filePath("x")));
    EXPECT_FALSE(CopyFileWithPump(src, dir.filePath("no/such/dir/x")));

    EXPECT_GT(DiskFreeBytes(dir.path()), 0);
    // A folder that does not exist yet still has to give a figure.
    EXPECT_GT(DiskFreeBytes(dir.filePath("not/yet/made")), 0);
    EXPECT_EQ(DiskFreeBytes(dir.path()) > 0, DiskFreeBytes(src) > 0);
}
