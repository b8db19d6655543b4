// The QSL definition editor: its files (CP932, byte for byte, never half
// written), the lines its menus insert, the editor's find/replace, the save questions on
// close, and the preview over an engine-made log.
#include "engine/EngineFixture.h"
#include "QslTestTools.h"
#include "core/SettingsStore.h"
#include "platform/TextCodec.h"
#include "qsl/QslEditor.h"
#include "qsl/QslPrintWindow.h"

#include "support/BoxAnswerer.h"

#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSlider>
#include <QTemporaryDir>
#include <QTextBlock>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace nubrix;
using testsupport::BoxAnswerer;

namespace {

QByteArray readBytes(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

} // namespace

TEST(QslEditorRules, MenusInsertTheirLines)
{
    struct Case {
        const char* caption;
        int tag;
        const char* file;
        QStringList lines;
    } cases[] = {
        {"[!cp] 半角ｺｰﾙｻｲﾝ/移動地", 1, "", {"#Print x, y, \"!cp\""}},
        {"任意の文字列", 60, "", {"#Print x, y, \"任意の文字列\""}},
        {"[? Rcv] QSL受領済み", 102, "", {"? Rcv"}},
        {"[? Qsl1] QSL1文字目", 106, "", {"? Qsl1 \"n\""}},
        {"", 80, "", {"#LineR x1, y1, x2, y2"}},
        {"", 86, "", {"#Yoko"}},
        {"", 88, "", {"#Mark = \"*\""}},
        {"", 92, "", {"#Text x, y", "複数行の文字列", "#End"}},
        {"", 94, "/tmp/cards/logo.jpg", {"#Jpg x1,y1,Width,Height,\"logo.jpg\""}},
        {"", 95, "/tmp/other.qsl", {"#Load \"other.qsl\""}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QslInsertLines(QString::fromUtf8(c.caption), c.tag, QString::fromUtf8(c.file)), c.lines) << c.tag;
    // Every item of the menu yields its own name.
    for (const QslMenuEntry& e : QslItemMenu())
        if (e.tag < 60) {
            EXPECT_TRUE(QslInsertLines(QString::fromUtf8(e.caption), e.tag).value(0).contains(QLatin1Char('!')))
                << e.caption;
        }
    struct Pen {
        int width, style;
        const char* line;
    } pens[] = {{3, 0, "#LineS 3, 0, 255"}, {3, 1, "#LineS 0, 1, 255"}, {3, 2, "#LineS 0, 2, 255"},
                {3, 3, "#LineS 0, 3, 255"}};
    for (const Pen& p : pens)
        EXPECT_EQ(QslPenLine(p.width, p.style, 255), QString::fromLatin1(p.line));
    EXPECT_EQ(InsertDefinitionLines(QStringLiteral("a\nb\nc"), 2, {QStringLiteral("x")}), QStringLiteral("a\nb\nx\nc"));
    EXPECT_EQ(InsertDefinitionLines(QStringLiteral("#Yoko\na\nb"), 2, {QStringLiteral("#Yoko")}),
              QStringLiteral("#Yoko\n#Yoko\na\nb"));
}

TEST(QslEditorRules, FilesRoundTripByteForByteAndRefuseWhatTheyCannotHold)
{
    QTemporaryDir dir;
    const QByteArray crlf = toCp932Bytes(QStringLiteral("#Print 10, 10, \"ｶﾀｶﾅ 漢字 ①\"\r\n? Rcv\r\n\r\n#End\r\n"));
    const QByteArray lf = toCp932Bytes(QStringLiteral("#Print 1, 1, \"!cp\"\n#Read"));
    for (const QByteArray& bytes : {crlf, lf}) {
        const QString path = dir.filePath(QStringLiteral("card.qsl"));
        writeBytes(path, bytes);
        QString text, error;
        bool ends = true;
        ASSERT_TRUE(LoadDefinitionFile(path, &text, &error, &ends)) << error.toStdString();
        ASSERT_TRUE(SaveDefinitionFile(path, text, &error, ends)) << error.toStdString();
        EXPECT_EQ(readBytes(path), bytes);
    }
    // A character CP932 cannot hold stops the save, naming its line; the file stays.
    const QString path = dir.filePath(QStringLiteral("card.qsl"));
    QString error;
    EXPECT_FALSE(SaveDefinitionFile(path, QStringLiteral("#Read\n#Print 1, 1, \"\U0001F600\""), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("2行目"))) << error.toStdString();
    EXPECT_EQ(readBytes(path), lf);
    // A pipe, a folder and a file over 1 MiB are refused, naming the file.
    const QString fifo = dir.filePath(QStringLiteral("pipe.qsl"));
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    writeBytes(dir.filePath(QStringLiteral("big.qsl")), QByteArray(kMaxDefinitionBytes + 1, 'x'));
    for (const QString& p : {fifo, dir.path(), dir.filePath(QStringLiteral("big.qsl"))}) {
        QString text;
        EXPECT_FALSE(LoadDefinitionFile(p, &text, &error));
        EXPECT_TRUE(error.contains(p)) << error.toStdString();
    }
}

class QslEditorWindow : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString existing;
    QStringList dialogAnswers; // the save dialog's answers ("" = cancel)
    QStringList dialogsAsked;
    void SetUp() override
    {
        existing = dir.filePath(QStringLiteral("card.qsl"));
        writeBytes(existing, "#Read\r\n");
        QslEditor::FileSeam = [this](const QString& title, const QString&, bool) {
            dialogsAsked << title;
            return dialogAnswers.isEmpty() ? QString() : dialogAnswers.takeFirst();
        };
    }
    void TearDown() override { QslEditor::FileSeam = nullptr; }
};

TEST_F(QslEditorWindow, CloseNeverDropsTextThatWasNotSaved)
{
    const QString unwritable = dir.filePath(QStringLiteral("nofolder/x.qsl"));
    const QString saved = dir.filePath(QStringLiteral("saved.qsl"));
    struct Case {
        bool isNew;
        QMessageBox::StandardButton answer;
        QString saveAs; // the save dialog's answer for a new file
        bool closes;
        bool written;
    } cases[] = {
        {false, QMessageBox::Yes, {}, true, true},
        {false, QMessageBox::No, {}, true, false},
        {false, QMessageBox::Cancel, {}, false, false},
        {true, QMessageBox::Yes, saved, true, true},
        {true, QMessageBox::Yes, QString(), false, false}, // save-as cancelled
        {true, QMessageBox::Yes, unwritable, false, false}, // save failed
        {true, QMessageBox::No, {}, true, false},
        {true, QMessageBox::Cancel, {}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.isNew << " " << int(c.answer) << " " << c.saveAs.toStdString());
        writeBytes(existing, "#Read\r\n");
        QFile::remove(saved);
        QslEditor editor(nullptr, nullptr);
        if (c.isNew)
            editor.NE1Click();
        else
            ASSERT_TRUE(editor.LoadFile(existing));
        editor.QslCard->appendPlainText(QStringLiteral("#Print 1, 1, \"!cp\""));
        dialogAnswers = {c.saveAs};
        BoxAnswerer boxes;
        boxes.plan = {c.answer, QMessageBox::Ok};
        editor.show();
        const bool closed = editor.close();
        EXPECT_EQ(closed, c.closes);
        EXPECT_TRUE(boxes.texts.value(0) == QStringLiteral("ファイルを保存しますか？"));
        if (!closed) {
            EXPECT_TRUE(editor.QslCard->toPlainText().contains(QStringLiteral("!cp")));
        }
        const QString target = c.isNew ? saved : existing;
        EXPECT_EQ(readBytes(target).contains("!cp"), c.written);
        if (c.isNew) {
            EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("新規作成"))));
        }
        editor.QslCard->document()->setModified(false);
    }
}

TEST_F(QslEditorWindow, NewAndOpenKeepTheTextWhenTheSaveDoesNot)
{
    QslEditor editor(nullptr, nullptr);
    editor.NE1Click();
    editor.QslCard->setPlainText(QStringLiteral("#Read"));
    editor.QslCard->document()->setModified(true);
    dialogAnswers = {QString()}; // save-as cancelled
    {
        BoxAnswerer boxes;
        boxes.plan = {QMessageBox::Yes};
        editor.NE1Click();
    }
    EXPECT_EQ(editor.QslCard->toPlainText(), QStringLiteral("#Read"));
    dialogAnswers = {existing, QString()}; // open this file, then cancel the save-as
    {
        BoxAnswerer boxes;
        boxes.plan = {QMessageBox::Yes};
        editor.KO1Click();
    }
    EXPECT_EQ(editor.QslCard->toPlainText(), QStringLiteral("#Read"));
    EXPECT_TRUE(editor.IsNew());
    // Saving a new file always asks for its name.
    dialogAnswers = {dir.filePath(QStringLiteral("named.qsl"))};
    EXPECT_TRUE(editor.KS1Click());
    EXPECT_EQ(editor.FilePath(), dir.filePath(QStringLiteral("named.qsl")));
    EXPECT_EQ(readBytes(editor.FilePath()), QByteArray("#Read"));
}

TEST_F(QslEditorWindow, InsertsBeforeTheCaretLineAndThePenGivesTheEditorBack)
{
    QslEditor editor(nullptr, nullptr);
    ASSERT_TRUE(editor.LoadFile(existing));
    editor.QslCard->setPlainText(QStringLiteral("a\nb\nc"));
    QTextCursor c(editor.QslCard->document()->findBlockByNumber(1));
    editor.QslCard->setTextCursor(c);
    editor.K1Click(QStringLiteral("[!MD] モード"), 29);
    editor.K1Click(QString(), 86);
    EXPECT_EQ(editor.QslCard->toPlainText(), QStringLiteral("#Yoko\na\n#Print x, y, \"!MD\"\nb\nc"));
    editor.QslCard->setEnabled(false); // the pen panel is up
    editor.Panel1->show();
    editor.PenWidth->setValue(4);
    editor.InsertPen(2);
    EXPECT_TRUE(editor.QslCard->isEnabled());
    EXPECT_TRUE(editor.QslCard->toPlainText().contains(QStringLiteral("#LineS 0, 2, 0")));
    // The search runs from the caret to the end.
    editor.QslCard->moveCursor(QTextCursor::Start);
    EXPECT_EQ(editor.FindReplace(QStringLiteral("#print"), QStringLiteral("#Line"), true, true, {}), 1);
}

class QslEditorPreview : public enginetest::EngineTest {
protected:
    std::unique_ptr<QslPrintWindow> form;
    void SetUp() override
    {
        EngineTest::SetUp();
        form = std::make_unique<QslPrintWindow>(nullptr, nullptr);
        form->Quiet = true;
        form->State_.Log = block.get();
        form->ProgramDir = QString::fromStdString(dir);
        form->State_.ProgramDir = form->ProgramDir;
    }
    void TearDown() override
    {
        form.reset();
        EngineTest::TearDown();
    }
    void add(const std::string& call)
    {
        enginetest::fillQso(*block, call, "26/04/07", "09:05J", "1001", "7.026", "");
        int answer = 0;
        ASSERT_EQ(ZVK_append(block.get(), 16, &answer), 0);
    }
};

TEST_F(QslEditorPreview, EmptyLogsStayInTheEditorAndRecordsWrapAround)
{
    QslEditor editor(form.get(), nullptr);
    editor.QslCard->setPlainText(QStringLiteral("#Print 100,100,\"!cp\""));
    {
        BoxAnswerer boxes;
        EXPECT_FALSE(editor.Edt8Click());
        EXPECT_EQ(boxes.texts.size(), 1);
    }
    EXPECT_FALSE(editor.InPreview());
    add("JA1AAA");
    add("JA2BBB");
    {
        BoxAnswerer boxes;
        ASSERT_TRUE(editor.Edt8Click()) << boxes.texts.join(QLatin1Char('|')).toStdString()
                                        << (form->Messages.empty() ? "" : form->Messages.back());
    }
    EXPECT_EQ(editor.PreviewRecNo, 2);
    EXPECT_FALSE(editor.Preview->pixmap().isNull());
    editor.KE2Click(2);
    EXPECT_EQ(editor.PreviewRecNo, 1);
    editor.KE2Click(1);
    EXPECT_EQ(editor.PreviewRecNo, 2);
    editor.KE2Click(0);
    EXPECT_FALSE(editor.InPreview());
    editor.QslCard->setPlainText(QStringLiteral("#Adif\n#Print 1,1,\"!cp\""));
    BoxAnswerer boxes;
    EXPECT_FALSE(editor.Edt8Click());
    EXPECT_EQ(boxes.texts.value(0), QStringLiteral("#Adif 命令では印刷イメージは使えません！"));
}

TEST_F(QslEditorPreview, ThePictureIsSavedUnderTheNameAskedFor)
{
    add("JA1ABC/1");
    QslEditor editor(form.get(), nullptr);
    editor.QslCard->setPlainText(QStringLiteral("#Print 100,100,\"!cp\""));
    ASSERT_TRUE(editor.Edt8Click());
    QString proposed;
    const QString target = QString::fromStdString(dir) + QStringLiteral("/JA1ABC_QSL.jpg");
    QslEditor::FileSeam = [&](const QString&, const QString& start, bool) {
        proposed = start;
        return target;
    };
    EXPECT_TRUE(editor.N6Click(0));
    EXPECT_TRUE(proposed.endsWith(QStringLiteral("JA1ABC_QSL.jpg"))) << proposed.toStdString();
    EXPECT_FALSE(QImage(target).isNull());
    // A folder that does not exist: reported, nothing written.
    QslEditor::FileSeam = [&](const QString&, const QString&, bool) { return QString::fromStdString(dir) + "/no/x.jpg"; };
    BoxAnswerer boxes;
    EXPECT_FALSE(editor.N6Click(0));
    EXPECT_EQ(boxes.texts.size(), 1);
    QslEditor::FileSeam = nullptr;
}
