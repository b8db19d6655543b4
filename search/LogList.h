#pragma once
// LogList: a log-list definition run over the result rows into a text file,
// onto printer pages through the print progress box, or as a preview page
// of the newest QSOs (rules of the language in LogListRules.h).
#include "engine/LogRecords.h"
#include "search/LogListRules.h"

#include <QSize>
#include <QString>

#include <functional>
#include <span>
#include <string>
#include <vector>

class QPainter;

namespace nubrix {

class ListOutput;
class PrintPage;
class PrintProgressBox;
class ResultList;

class LogList {
public:
    // Modes of Run.
    static constexpr int kPreview = 0, kPrinter = 1, kText = 2, kNextPreview = 4;

    explicit LogList(const LogBlock& log);

    std::vector<std::string> Lines; // the definition
    std::vector<int> Rows; // result rows (record numbers) for the printer and text
    int LeftMargin = 0, TopMargin = 0; // 0.1 mm
    ListOutput* Text = nullptr; // kText
    PrintPage* Page = nullptr; // kPrinter: the printer's page; previews: the picture
    PrintProgressBox* Box = nullptr; // kPrinter
    LogListCounters Counters;
    // #Size of the last preview (pixels of the picture); empty when none.
    QSize PreviewSize;
    // Messages (text, caption); the message box when unset.
    std::function<void(const QString&, const QString&)> Message;
    // Called at a bounded rate while the run goes on; true stops it (Esc).
    std::function<bool()> Pump;
    // What ended a run that returned false ("" when it ran to its end).
    QString Failure;
    // The texts a preview drew, in order (what the picture shows).
    std::vector<std::string> PreviewTexts;
    // Records the last run consumed (text and printer: rows written).
    int RecordsUsed = 0;

    // False when the run did not reach its end: quotes missing, stopped,
    // cancelled, a row that cannot be read, a write or print failure, an
    // empty log in a preview.
    bool Run(int mode);
    // "#Yoko" at the start of the first line.
    bool Landscape() const;

private:
    struct Pen {
        int width = 0, style = 0;
        std::uint32_t colour = 0;
    };
    struct Font {
        int style = 0, size = 10;
        std::uint32_t colour = 0;
        std::string name;
    };
    bool nextRecord(int mode);
    void drawText(QPainter& p, int x, int y, int box, bool widthForm, const std::string& text);
    void drawLine(QPainter& p, const LogListCommand& c, int firstY);
    void applyFont(QPainter& p);
    void preparePreview(int w, int h);
    bool stopRequested();

    LogBlock copy_{};
    bool haveCopy_ = false;
    std::size_t row_ = 0; // index into Rows of the current record
    bool exhausted_ = false;
    bool usedRecord_ = false;
    Pen pen_;
    Font font_;
    bool trim_ = false;
    qint64 lastPump_ = 0;
};

// The definition the search dialog names, run for the result list: the hook
// ResultList::LogListDefinition.
bool RunLogListForResultList(ResultList& list, int mode);
// The output file of the search dialog's Edit3: a relative path is taken
// against the QSO data folder; empty gives that folder + "LogList".
QString LogListOutputPath(const QString& edit3, const QString& dataFolder);
// The folder of the open log's QSO data file.
QString DataFolderOf(const LogBlock& log);

} // namespace nubrix
