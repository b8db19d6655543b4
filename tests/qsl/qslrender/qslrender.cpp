// qslrender: runs a QSL definition over the records of a log, into a PDF
// through QPrinter, preview PNGs, or ADIF. For the tests and the benchmark;
// not installed. Prints one line a card; exit status 0 when every card
// ended well, 1 when one failed, 2 for bad arguments or an unreadable log.
#include "core/SettingsStore.h"
#include "core/Helpers.h"
#include "engine/Nubrix50.h"
#include "platform/TextCodec.h"
#include "platform/text/Cp932.h"
#include "qsl/QslLang.h"
#include "qsl/QslPrintWindow.h"
#include "qsl/RigAntTableRules.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QPageSize>

#include <cstdio>
#include <cstring>
#include <memory>

using namespace nubrix;

int main(int argc, char** argv)
{
    // Must be set before QApplication is constructed, which picks the platform then. A value
    // already in the environment wins, so a run can still use a real display.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser cl;
    cl.addHelpOption();
    const QCommandLineOption logOpt("log", "the log's data path (.MST)", "path");
    const QCommandLineOption defOpt("def", "the QSL definition", "file");
    const QCommandLineOption fromOpt("from", "first record", "n", "1");
    const QCommandLineOption toOpt("to", "last record (0 = the last)", "n", "0");
    const QCommandLineOption pdfOpt("pdf", "print into this PDF", "file");
    const QCommandLineOption pngOpt("png", "preview PNGs into this folder (card-N.png)", "folder");
    const QCommandLineOption dpiOpt("dpi", "preview / PDF resolution", "n", "0");
    const QCommandLineOption xOpt("offset-x", "print offset x, 0.1 mm", "n", "0");
    const QCommandLineOption yOpt("offset-y", "print offset y, 0.1 mm", "n", "0");
    const QCommandLineOption rigOpt("rigant", "the Rig/Ant file", "file");
    const QCommandLineOption rowOpt("rig-row", "the Rig/Ant table's current row", "n", "1");
    const QCommandLineOption callOpt("own-call", "the station's own callsign", "call");
    const QCommandLineOption commentOpt("comment", "the comment (!Co)", "text");
    const QCommandLineOption qrOpt("qr-dir", "folder holding libZvkQRCode.so", "folder");
    const QCommandLineOption outOpt("program-dir", "program folder (AdifOut.adi, #Load)", "folder");
    const QCommandLineOption confirmOpt("rig-confirm", "the Rig/Ant row is chosen (QslC1)");
    const QCommandLineOption ignoreOpt("rig-ignore-freq", "no row by band (QslC6)");
    cl.addOptions({logOpt, defOpt, fromOpt, toOpt, pdfOpt, pngOpt, dpiOpt, xOpt, yOpt, rigOpt, rowOpt, callOpt,
                   commentOpt, qrOpt, outOpt, confirmOpt, ignoreOpt});
    cl.process(app);
    if (!cl.isSet(logOpt) || !cl.isSet(defOpt)) {
        std::fprintf(stderr, "qslrender: --log and --def are needed\n");
        return 2;
    }

    // The block is zeroed before NubrixOpen gets it. It stays in use until NubrixClose, since the
    // form's state points to it.
    auto log = std::make_unique<LogBlock>();
    std::memset(log.get(), 0, sizeof(LogBlock));
    if (NubrixOpen(nullptr, log.get(), QFile::encodeName(cl.value(logOpt)).constData(), 33) != 0) {
        std::fprintf(stderr, "qslrender: the log cannot be opened\n");
        return 2;
    }
    QslPrintWindow form;
    form.Quiet = true;
    // A reference into the form: what is set here is what RunQslDefinition works with.
    QslState& st = form.State_;
    RigAntRows rig;
    std::unique_ptr<SettingsStore> rigIni;
    if (cl.isSet(rigOpt)) {
        rigIni = std::make_unique<SettingsStore>(cl.value(rigOpt), false);
        rig.Load(*rigIni);
    }
    // A row of 0 or text that is no number (toInt gives 0) becomes row 1, and a row past the table
    // becomes the last one. The clamp needs a RowCount of at least 1.
    rig.CurrentRow = std::clamp(cl.value(rowOpt).toInt(), 1, rig.RowCount);
    st.Rig = &rig;
    st.Log = log.get();
    st.DefPath = QFileInfo(cl.value(defOpt)).absoluteFilePath();
    // Without --program-dir, the folder of the definition serves as the program folder.
    st.ProgramDir = cl.isSet(outOpt) ? cl.value(outOpt) : QFileInfo(st.DefPath).absolutePath();
    st.SpinX = cl.value(xOpt).toInt();
    st.SpinY = cl.value(yOpt).toInt();
    st.QslC1 = cl.isSet(confirmOpt);
    st.QslC6 = cl.isSet(ignoreOpt);
    // The command line arrives as Unicode, while the card texts are kept in CP932, like the
    // definition's lines and the messages.
    st.OwnCallsign = toCp932(cl.value(callOpt));
    st.CoBox1 = toCp932(cl.value(commentOpt));
    st.VersionText = "qslrender";
    if (!LoadDefinitionLines(st.DefPath, st.DefLines)) {
        std::fprintf(stderr, "qslrender: the definition cannot be read\n");
        NubrixClose(log.get(), 0);
        return 2;
    }
    form.BindQrCode(cl.isSet(qrOpt) ? QStringList{cl.value(qrOpt)} : QStringList{});
    const int dpi = cl.value(dpiOpt).toInt();
    // With the default of 0 the screen resolution stays as it is, and the PDF below takes 600.
    if (dpi > 0)
        SetScreenDpi(dpi);

    // AdifJ is looked up first, so a definition holding both commands gets mode 2. With neither,
    // mode 0 means that cards are drawn.
    st.AdifMode = FindDefCommand(st.DefLines, "AdifJ") != kNoDefCommand ? 2
        : FindDefCommand(st.DefLines, "Adif") != kNoDefCommand          ? 1
                                                                        : 0;
    // An ADIF definition draws no cards, so --pdf has no effect with it.
    const bool pdf = cl.isSet(pdfOpt) && st.AdifMode == 0;
    if (pdf) {
        QPrinter& p = form.Printer;
        p.setOutputFormat(QPrinter::PdfFormat);
        p.setOutputFileName(cl.value(pdfOpt));
        p.setResolution(dpi > 0 ? dpi : 600);
        p.setFullPage(true);
        p.setPageSize(QPageSize(QPageSize::Postcard));
        p.setPageMargins(QMarginsF(0, 0, 0, 0));
        form.SetLandscape(FindDefCommand(st.DefLines, "Yoko") != kNoDefCommand);
        st.QslC2 = true; // one document for all cards
        // Paper, margins, resolution and orientation are set before this call, because the
        // document starts with them.
        if (!form.PrinterPage().BeginDoc()) {
            std::fprintf(stderr, "qslrender: the PDF cannot be written\n");
            return 2;
        }
    }

    // Record numbers start at 1. With 10 records, --from 3 --to 99 gives the cards 3 to 10; a
    // start beyond the end gives an empty table and no cards.
    const int from = std::max(1, cl.value(fromOpt).toInt());
    int to = cl.value(toOpt).toInt();
    if (to <= 0 || to > log->RecordCount())
        to = log->RecordCount();
    // First pass: the whole work table is filled before any card is run, so the definition finds
    // the complete list in the state. A record that cannot be read ends the list, and those before
    // it stay in.
    for (int r = from; r <= to; ++r) {
        QslWorkEntry e;
        if (ZVK_read(log.get(), r, 3) != 0)
            break;
        // strnlen stops at 21 bytes, so a call that fills its field without a NUL is not read past
        // its end. The key is at most the first 7 characters of the base call.
        e.StationKey = BaseCallsign(std::string_view(log->Qso.Call, strnlen(log->Qso.Call, 21))).substr(0, 7);
        e.RecNo = r;
        st.PrintWorkTable.push_back(e);
    }
    st.Running = true;
    int failed = 0, cards = 0;
    // The loop counts in the state itself, so the form knows which entry is current, and clearing
    // Running ends the run after the current card.
    for (st.CurIndex = 0; st.CurIndex < int(st.PrintWorkTable.size()) && st.Running; ++st.CurIndex) {
        const int recNo = st.PrintWorkTable[std::size_t(st.CurIndex)].RecNo;
        // The first pass left its last record in the log block, so the card's own record is loaded
        // again. The time zone conversion changes the block in place, and a fresh read before it
        // keeps a record from being converted twice.
        ZVK_read(log.get(), recNo, 3);
        ConvertQsoTimeZone(log->Qso, 1);
        // BeginDoc already opened the first page, so a break comes only before later cards, unless
        // NoPageBreak is set.
        if (pdf && cards > 0 && !st.NoPageBreak)
            form.PrinterPage().NewPage();
        const bool ok = form.RunQslDefinition(pdf, false);
        ++cards;
        std::printf("card %d: %s\n", recNo, ok ? "ok" : "failed");
        for (const std::string& m : form.Messages)
            std::printf("  %s\n", cp932::toUtf8(m).c_str());
        // Emptied after each card, or the next one would print these messages again.
        form.Messages.clear();
        if (!ok) {
            ++failed;
            if (pdf)
                break; // as a print run: a failed card ends it
            // Previews and ADIF go on with the next card; the failed one gets no PNG and still
            // makes the exit status 1.
            continue;
        }
        if (cl.isSet(pngOpt) && !pdf && st.AdifMode == 0) {
            QDir().mkpath(cl.value(pngOpt));
            // Named by record number, not by position in the run: --from 5 starts with card-5.png.
            form.Image0.Image().save(QDir(cl.value(pngOpt)).filePath(QStringLiteral("card-%1.png").arg(recNo)));
        }
    }
    if (pdf) {
        // A failed card aborts the document instead of finishing it. If ending a good one fails,
        // that counts as a failure too.
        if (failed)
            form.PrinterPage().AbortDoc();
        else if (!form.PrinterPage().EndDoc())
            ++failed;
    }
    // Closed once after the last card, since the cards share one ADIF file; a failure here also
    // sets the exit status.
    if (st.AdifMode && !form.CloseAdif())
        ++failed;
    if (st.AdifMode)
        std::printf("adif: %s, %d records\n", st.AdifPath.toUtf8().constData(), st.OutputCount);
    NubrixClose(log.get(), 0);
    return failed ? 1 : 0;
}
