/*
 * Sends help commands to a small folder of pages and checks which local file would be opened. The
 * fixture creates two pages, points the help code at them and installs an opener that records each
 * path instead of starting a viewer. Folder, opener and hook are set through free functions and
 * are not tied to the fixture, so teardown clears them.
 */
#include "platform/Help.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <vector>

using namespace nubrix;

namespace {

class HelpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        folder_ = HelpFolderFor(dir_.filePath(QStringLiteral("Nubrixw")));
        QDir().mkpath(folder_);
        write(QStringLiteral("index.html"));
        write(QStringLiteral("context-70.html"));
        SetHelpFolder(folder_);
        SetHelpOpener([this](const QUrl& url) { opened_.push_back(url.toLocalFile()); return true; });
    }
    void TearDown() override
    {
        SetHelpHook({});
        // The opener captures this, so it must not stay installed once the fixture is gone.
        SetHelpOpener({});
        SetHelpFolder({});
    }
    void write(const QString& name)
    {
        QFile f(folder_ + QLatin1Char('/') + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<html></html>");
    }
    QTemporaryDir dir_;
    QString folder_;
    std::vector<QString> opened_;
};

} // namespace

TEST_F(HelpTest, CommandsOpenTheirPages)
{
    struct Case { unsigned command; quintptr data; QString page; };
    const Case cases[] = {
        {HH_HELP_CONTEXT, 70, QStringLiteral("context-70.html")},
        {HH_HELP_CONTEXT, 52, QStringLiteral("index.html")},   // no page of its own
        {HH_DISPLAY_TOPIC, 0, QStringLiteral("index.html")},
        {1, 70, QStringLiteral("context-70.html")},             // other commands ask for a context
    };
    for (const auto& c : cases) {
        opened_.clear();
        EXPECT_TRUE(HelpDispatch(c.command, c.data));
        ASSERT_EQ(opened_.size(), 1u) << c.command;
        EXPECT_EQ(opened_[0], folder_ + QLatin1Char('/') + c.page);
    }
    opened_.clear();
    EXPECT_TRUE(HelpDispatch(HH_CLOSE_ALL, 0));
    EXPECT_TRUE(opened_.empty());
}

TEST_F(HelpTest, HookStopsAndMissingFolderRefuses)
{
    // A hook that returns true ends the request: 70 counts as handled but opens nothing, while 71
    // goes on to open a page.
    SetHelpHook([](unsigned, quintptr data) { return data == 70; });
    EXPECT_TRUE(HelpDispatch(HH_HELP_CONTEXT, 70));
    EXPECT_TRUE(opened_.empty());
    EXPECT_TRUE(HelpDispatch(HH_HELP_CONTEXT, 71));
    EXPECT_EQ(opened_.size(), 1u);

    SetHelpHook({});
    // Nonzero means help is available; with the folder name cleared, the same call gives 0.
    EXPECT_NE(HelpInitialize(), 0u);
    SetHelpFolder(dir_.filePath(QStringLiteral("nothing")));
    opened_.clear();
    EXPECT_FALSE(HelpDispatch(HH_HELP_CONTEXT, 70));
    EXPECT_TRUE(opened_.empty());
    SetHelpFolder({});
    EXPECT_EQ(HelpInitialize(), 0u);
}
