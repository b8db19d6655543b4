// The master data viewer offscreen on the test master: positioning, the
// class-order table, drawing and the spreadsheet export.
#include "awards/MasterViewer.h"
#include "awards/MasterGridModel.h"
#include "tests/awards/AwardsFixture.h"

#include "core/LineInputDialog.h"
#include "core/TempIni.h"
#include "platform/test_spreadsheet_dump.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QUrl>

using namespace awardstest;

namespace {

// Catches the spreadsheet the export opens.
class OpenCatcher : public QObject {
    Q_OBJECT
public:
    // Qt calls the handler by its name, so "open" has to remain a slot that takes one QUrl.
    OpenCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~OpenCatcher() override
    {
        // The handler is registered for the whole process. It is removed before this object goes,
        // and the exported files are deleted with it.
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        for (const QUrl& u : opened)
            QFile::remove(u.toLocalFile());
    }
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened.append(url); }
};

class ViewerTest : public MasterLogTest {
protected:
    // Column 1 holds the code, and trimming takes off the blanks that fill it up to six
    // characters.
    QString codeAtCurrentRow(MasterViewer& v) { return v.MasGridDrawCell(1, v.CurrentRow()).trimmed(); }
    TempIni ini;
};

} // namespace

TEST_F(ViewerTest, PositionsByCodeAndClass)
{
    MasterViewer v(*block, ini);
    // Each row gives the mode and code asked for, then the code and view mode that must result.
    // When nothing is found the last two are not checked. "0102X9" is shortened from the end until
    // "0102" matches.
    const struct {
        int mode;
        const char* code;
        bool found;
        const char* lands;
        int viewMode;
    } cases[] = {
        {6, "1001", true, "100101", 6}, // F7: wards from the class character '6'
        {1, "0102", true, "0102", 1}, // Enter: by code, record order
        {1, "0102X9", true, "0102", 1}, // unknown code: its longest known prefix
        {4, "1002", true, "1002", 4}, // F5: cities
        {3, "", true, "500A", 3}, // F4 without a code: the first DX entity
        {1, "ZZZZ", false, "", 0}, // nothing by code, nothing in class '1'
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + c.code);
        ASSERT_EQ(v.PositionFor(c.mode, c.code), c.found);
        if (!c.found)
            continue;
        v.show();
        // From the second case on the window is already visible and show() sends no further show
        // event, so FormShow is called outright to apply the new position.
        v.FormShow();
        EXPECT_EQ(v.ViewMode, c.viewMode);
        EXPECT_EQ(codeAtCurrentRow(v), QString::fromLatin1(c.lands));
    }
    // The last case finds nothing, so the title is still the one from the class view before it.
    EXPECT_EQ(v.windowTitle(), QStringLiteral("市郡順マスターデータ一覧表示"));
    v.RecordOrderClick();
    EXPECT_EQ(v.windowTitle(), QStringLiteral("マスターデータの一覧表示"));
    EXPECT_EQ(v.Model->rowCount(), int(block->MasterDbf.RecordCount));
    // The pop-up's class items jump from the record under the cursor.
    ASSERT_TRUE(v.PositionFor(1, "100105"));
    v.FormShow();
    // The jump starts from ward 100105 and goes to class 4, where the longest matching code is
    // 1001, the city that the ward belongs to.
    v.ClassItemClick(4);
    EXPECT_EQ(v.ViewMode, 4);
    EXPECT_EQ(codeAtCurrentRow(v), QStringLiteral("1001"));
}

TEST_F(ViewerTest, TheLineInputDialogDrivesTheViewer)
{
    TempIni dialogIni;
    LineInputDialog dialog(dialogIni);
    // The viewer reaches the dialog through this global pointer. It points at a local object, so
    // it is set back to null before the test ends.
    TheLineInputDialog = &dialog;
    MasterViewer v(*block, ini);
    // OpenMasterViewer does not return until the dialog closes, so the keys are queued beforehand
    // and sent once the dialog's event loop runs. F7 both accepts the text and chooses the wards,
    // which is why 1001 lands on 100101.
    QTimer::singleShot(0, &dialog, [&] {
        dialog.Combo()->setEditText(QStringLiteral("1001"));
        QTest::keyClick(dialog.Combo(), Qt::Key_F7);
    });
    EXPECT_TRUE(v.OpenMasterViewer());
    EXPECT_TRUE(v.isVisible());
    EXPECT_EQ(codeAtCurrentRow(v), QStringLiteral("100101"));
    QTimer::singleShot(0, &dialog, [&] { QTest::keyClick(dialog.Combo(), Qt::Key_Escape); });
    EXPECT_FALSE(v.OpenMasterViewer());
    EXPECT_EQ(codeAtCurrentRow(v), QStringLiteral("100101")); // cancelling leaves it as it was
    TheLineInputDialog = nullptr;
}

TEST_F(ViewerTest, ExportLeavesOutWhatItMust)
{
    OpenCatcher catcher;
    MasterViewer v(*block, ini);
    v.CheckBox1->setChecked(false);
    // CheckBox2 leaves out the domestic rows and CheckBox3 the DX rows. With both checked no row
    // remains, so no file is written or opened.
    v.CheckBox2->setChecked(true);
    v.CheckBox3->setChecked(true);
    EXPECT_TRUE(v.ExportClick().isEmpty()); // both: nothing, and domestic unchecked
    EXPECT_FALSE(v.CheckBox2->isChecked());
    EXPECT_TRUE(catcher.opened.isEmpty());
    v.CheckBox3->setChecked(false);
    const QString path = v.ExportClick();
    ASSERT_FALSE(path.isEmpty());
    const auto sheet = xlsxdump::read(path);
    ASSERT_TRUE(sheet.error.empty()) << sheet.error;
    std::map<std::string, std::string> byCode; // code -> position text
    int rows = 0;
    // Row 1 holds the headings. The codes stand in column B, and the first row without one ends
    // the sheet. A missing cell in column U counts as an empty position.
    for (int r = 2;; ++r) {
        const auto it = sheet.cells.find("B" + std::to_string(r));
        if (it == sheet.cells.end())
            break;
        ++rows;
        const auto pos = sheet.cells.find("U" + std::to_string(r));
        byCode[it->second.value] = pos == sheet.cells.end() ? "" : pos->second.value;
    }
    EXPECT_EQ(sheet.cells.at("C1").value, "ＱＴＨ");
    // The 23 records left out are the codes 1051 to 1073, each looked for below.
    EXPECT_EQ(rows, block->MasterDbf.RecordCount - 23);
    for (int c = 1051; c <= 1073; ++c)
        EXPECT_EQ(byCode.count(std::to_string(c)), 0u) << c;
    EXPECT_EQ(byCode.at("1001"), ""); // no position: empty
    // Finds the first record whose QTH contains the given text and returns its trimmed code. An
    // unknown text gives an empty code, for which the lookup in the map throws.
    const auto dx = [&](const char* call) {
        MasterRecord r;
        for (int n = 1; ReadMasterRecord(*block, n, &r) == 0; ++n)
            if (std::string(r.QTH, 34).find(call) != std::string::npos)
                return std::string(cp932::trimRight(std::string_view(r.Code, 6)));
        return std::string();
    };
    EXPECT_EQ(byCode.at(dx("[VK]"))[0], 'S');
    // In a text such as "N36,24,00 E" the latitude letter is character 0 and the longitude letter
    // is character 10.
    EXPECT_EQ(byCode.at(dx("[K]"))[10], 'W');
    EXPECT_EQ(byCode.at(dx("[JA]")).substr(0, 11), "N36,24,00 E");
    // Only DX: no domestic row left.
    v.CheckBox2->setChecked(true);
    const auto dxOnly = xlsxdump::read(v.ExportClick());
    EXPECT_EQ(dxOnly.cells.count("B2") ? dxOnly.cells.at("B2").value : "", "500A");
}

TEST_F(ViewerTest, ALargeMasterDrawsItsLastClassOrderRow)
{
    std::vector<MasterRecord> extra;
    // X and five digits fill the six code characters exactly. The total passes 70000, beyond the
    // 65535 that a 16-bit row number could hold.
    for (int i = 0; i < 69000; ++i) {
        char code[16];
        std::snprintf(code, sizeof code, "X%05d", i);
        extra.push_back(testdata::MakeMasterRecord(code, "extra", "7  1"));
    }
    ASSERT_EQ(testdata::AppendMasterRecords(*block, extra), 0);
    ASSERT_GT(int(block->MasterDbf.RecordCount), 70000);
    MasterViewer v(*block, ini);
    EXPECT_EQ(int(v.ClassOrder.size()), block->MasterDbf.RecordCount + 2);
    ASSERT_TRUE(v.PositionFor(7, "X68999"));
    v.FormShow();
    EXPECT_EQ(v.CurrentRow(), v.ClassRowCount - 1);
    EXPECT_EQ(v.MasGridDrawCell(1, v.ClassRowCount - 1).trimmed(), QStringLiteral("X68999"));
    EXPECT_EQ(v.MasGridDrawCell(0, v.ClassRowCount - 1), QString::number(block->MasterDbf.RecordCount));
    // The grid itself paints that row inside its viewport.
    v.show();
    v.MasGrid->scrollToBottom();
    // The view lays itself out and scrolls through events, so they must run before the position of
    // a row on screen means anything.
    QCoreApplication::processEvents();
    const QModelIndex last = v.Model->index(v.Model->rowCount() - 1, 1);
    // Grid row 0 is the title, so grid row ClassRowCount - 1 is model row ClassRowCount - 2.
    EXPECT_EQ(last.row(), v.ClassRowCount - 2); // the model leaves out the title row
    EXPECT_TRUE(v.MasGrid->viewport()->rect().contains(v.MasGrid->visualRect(last)));
    EXPECT_EQ(last.data().toString().trimmed(), QStringLiteral("X68999"));
    EXPECT_FALSE(v.MasGrid->viewport()->grab().isNull());
}

#include "test_master_viewer.moc"
