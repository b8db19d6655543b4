#pragma once
// PrintProgressBox: the small stay-on-top box "印刷" shown while a print job
// runs, with the page being printed and a Cancel button that aborts the job.
// The printing loops of the log lists and the area lists watch Printing().
#include <QDialog>

#include <functional>

class QLabel;
class QPushButton;

namespace nubrix {

class PrintPage;

class PrintProgressBox : public QDialog {
    Q_OBJECT
public:
    explicit PrintProgressBox(QWidget* parent = nullptr);
    ~PrintProgressBox() override;

    QLabel* Label1 = nullptr;
    QPushButton* BitBtn1 = nullptr; // Cancel

    // Shows the box and begins page's document (page is not owned and must
    // outlive the job). False, with a message naming the printer or file,
    // when the document cannot begin; the box is then hidden.
    bool PrintBoxBeginDoc(PrintPage& page);
    // Starts a new page and shows its number. A page that cannot begin
    // aborts the job (no half PDF) with a message; false then.
    bool PrintBoxNewPage();
    // Ends the document as closing the box does; false (with a message) when
    // the end failed or no job ran to its end (cancelled, failed).
    bool EndPrintJob();
    // Cancel: aborts the job; the pages not yet sent go, a PDF is removed.
    void BitBtn1Click();

    // True from the start of a job until it ends or is cancelled.
    bool Printing() const { return printing_; }
    // The last job was cancelled or failed, not ended.
    bool Aborted() const { return aborted_; }
    // The page number the label shows (at least 1).
    int PageNumber() const;
    // The message shown when a job fails (tests); "" when none failed.
    QString LastFailure() const { return failure_; }
    // Failures are reported by this instead of a message box (tests).
    std::function<void(const QString&)> ReportFailure;

protected:
    void showEvent(QShowEvent* event) override;
    void done(int r) override;

private:
    void refreshLabel();
    void fail(const QString& what);

    PrintPage* page_ = nullptr;
    bool printing_ = false;
    bool aborted_ = false;
    QString failure_;
};

// The one box while it exists (made at start-up).
extern PrintProgressBox* ThePrintProgressBox;
// Makes and releases the box as the start list does.
void CreateThePrintProgressBox(QWidget* parent);
void ReleaseThePrintProgressBox();

} // namespace nubrix
