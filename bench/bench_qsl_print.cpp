// QSL card printing on a big log, each figure beside its peer in the same
// run: the selection over the whole log (bureau order reversed, unsent
// only, member check) beside the engine's own walk over every record;
// the unsent cards into a 600-dpi PDF, start to marks, beside qsl_bench's
// loop of the same card; JARL_sort of 30,000 QSOs beside dbf_read2 and
// std::stable_sort of the same entries; 1,000 sent marks with the mirror beside the same engine
// calls in one batch; the check list of 30,000 lines shown. NUBRIX_BENCH_QSOS
// sets the log's size. Leaves nothing behind.
#include "bench/BenchLog.h"
#include "bench/QslBenchCard.h"
#include "bench/BenchRuntime.h"
#include "engine/Nubrix50.h"
#include "qsl/QslCheckList.h"
#include "qsl/QslPage.h"
#include "qsl/QslPrintWindow.h"
#include "qsl/QslSelection.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QListView>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

using namespace nubrix;
using namespace nubrix::bench;

namespace {

constexpr const char* kPrefixes = "JA,JD,JE,JF,JG,JH,JI,JJ,JK,JL,JM,JN,JO,JP,JQ,JR,JS,7J,7K,7L,7M,7N,8J,8K,8M,8N";

template <class F> double best(int rounds, F&& f)
{
    double b = 1e30;
    for (int i = 0; i < rounds; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        b = std::min(b, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    return b;
}

void report(const char* what, double ours, double peer)
{
    std::printf("%-44s %10.1f ms   peer %10.1f ms   ratio %.2f\n", what, ours, peer, peer > 0 ? ours / peer : 0.0);
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const bench::RuntimeFolder runtime;
    QApplication app(argc, argv);
    BenchDir dir("nubrix-qslprint-bench");
    const std::string data = dir.Path() + "/B.MST";
    const int n = BenchQsoCount(1000000);
    if (!WriteBenchLog(data, n))
        return 1;
    auto log = std::make_unique<LogBlock>();
    std::memset(log.get(), 0, sizeof(LogBlock));
    if (NubrixOpen(nullptr, log.get(), data.c_str(), 33) != 0)
        return 1;
    // Every QSO sent but one in a thousand.
    dbf_write_batch_begin(&log->QsoDbf);
    for (int r = 1; r <= n; ++r)
        QSL_Send(log.get(), r, r % 1000 == 0 ? ' ' : '*');
    dbf_write_batch_end(&log->QsoDbf);
    ZVK_flush(log.get());
    QStringList members{QStringLiteral("2026/01/01")};
    for (int i = 0; i < 100000; ++i)
        members << QStringLiteral("J%1%2,").arg(QChar('A' + i % 20)).arg(i, 6, 10, QLatin1Char('0'));
    std::sort(members.begin() + 1, members.end());

    // The selection over the whole log, as a start makes it (MakeWorkTable).
    QslSelectOptions o;
    o.QslC2 = o.QslC3 = true;
    o.MemberCheck = true;
    o.Prefixes = kPrefixes;
    std::size_t kept = 0;
    const double select = best(3, [&] {
        std::vector<QslWorkEntry> t;
        std::vector<std::string> excl;
        MakeWorkTable(*log, 1, n, 2, kPrefixes, o, "", members, &excl, 0, t);
        kept = t.size();
    });
    const double walk = best(3, [&] {
        QsoRecord q;
        for (int r = 1; r <= n; ++r)
            ZVK_readv(log.get(), r, &q);
    });
    std::printf("log %d QSOs, %zu cards selected\n", n, kept);
    report("selection over the whole log", select, walk);

    // The unsent cards (1,000 of a million) into a 600-dpi PDF, from the
    // start to the marks, beside qsl_bench's loop over the same QSOs.
    const QString dirQ = QString::fromStdString(dir.Path());
    const std::vector<std::string> card = WriteTypicalCard(dirQ);
    std::size_t cards = 0;
    double run = 0;
    {
        QStringList none;
        DbfHandle noMirror{};
        bool off = false;
        QslPrintWindow form(nullptr, nullptr);
        form.Quiet = true;
        form.State_.Log = log.get();
        form.ProgramDir = form.State_.ProgramDir = dirQ;
        form.Members = &none;
        form.Prefixes = kPrefixes;
        form.Mirror = &noMirror;
        form.MirrorOn = &off;
        form.AskLastPrinted = [](std::string&) { return true; }; // the proposed last card
        form.FormShow(false);
        form.FormActivate();
        form.BindQrCode({QStringLiteral(NUBRIX_BUILD_DIR "/qrcode")});
        form.DefCmb->setEditText(QStringLiteral("card.qsl"));
        SetCardPdf(form.Printer, dirQ + QStringLiteral("/run.pdf"));
        form.QslC[2]->setChecked(true);
        form.QslC[3]->setChecked(true);
        form.jButton[2]->setChecked(true);
        form.Edit1->setText(QStringLiteral("1"));
        form.Edit2->setText(QString::number(n));
        // Two rounds, the marks taken back between them (not timed).
        for (int round = 0; round < 2; ++round) {
            if (round > 0) {
                dbf_write_batch_begin(&log->QsoDbf);
                for (int r = 1000; r <= n; r += 1000)
                    QSL_Send(log.get(), r, ' ');
                dbf_write_batch_end(&log->QsoDbf);
                ZVK_flush(log.get());
                form.Edit1->setText(QStringLiteral("1"));
            }
            const double t = best(1, [&] { form.Button1Click(); });
            run = round == 0 ? t : std::min(run, t);
        }
        cards = std::size_t(std::count_if(form.MarkRecNo.begin(), form.MarkRecNo.end(), [](int r) { return r > 0; }));
    }
    double loop = 0;
    {
        QslPrintWindow form(nullptr, nullptr);
        form.Quiet = true;
        QslState& st = form.State_;
        st.Log = log.get();
        st.DefPath = dirQ + QStringLiteral("/card.qsl");
        st.ProgramDir = dirQ;
        st.QrBmpPath = dirQ + QStringLiteral("/qr/QR$Code.bmp");
        st.DefLines = card;
        st.QslC2 = true;
        form.BindQrCode({QStringLiteral(NUBRIX_BUILD_DIR "/qrcode")});
        SetCardPdf(form.Printer, dirQ + QStringLiteral("/loop.pdf"));
        QslPrinterPage& page = form.PrinterPage();
        loop = best(2, [&] {
            page.BeginDoc();
            for (std::size_t i = 0; i < cards; ++i) {
                if (i > 0)
                    page.NewPage();
                ZVK_read(log.get(), int(i + 1) * 1000, 3);
                form.RunQslDefinition(true, false);
            }
            page.EndDoc();
        });
    }
    std::printf("%zu cards into a 600-dpi PDF, start to marks: %.1f cards/s\n", cards,
                run > 0 ? cards * 1000.0 / run : 0.0);
    report("cards printed and marked", run, loop);

    // JARL_sort of 30,000 beside reading the callsigns and a stable sort.
    const int m = std::min(n, 30000);
    std::vector<std::uint8_t> t30(std::size_t(m + 1) * kQslEntrySize);
    const double sort30 = best(10, [&] { JARL_sort(log.get(), t30.data(), m + 1, kPrefixes, 1, m, 1); });
    const double peer30 = best(10, [&] {
        std::vector<std::array<char, kQslEntrySize>> e(static_cast<std::size_t>(m));
        for (int r = 1; r <= m; ++r) {
            auto& x = e[std::size_t(r - 1)];
            dbf_read2(&log->QsoDbf, r, x.data() + 1, 1, 20);
            std::memcpy(x.data() + 26, &r, 4);
        }
        std::stable_sort(e.begin(), e.end(),
                         [](const auto& a, const auto& b) { return std::memcmp(a.data() + 1, b.data() + 1, 7) < 0; });
    });
    report("JARL_sort of 30,000", sort30, peer30);

    // 1,000 marks with the mirror.
    ZVK_flush(log.get());
    std::filesystem::copy_file(log->QsoPath, dir.Path() + "/M.qdb");
    DbfHandle mirror{};
    dbf_open((dir.Path() + "/M.qdb").c_str(), &mirror);
    bool on = true;
    QslPrintWindow form(nullptr, nullptr);
    form.Quiet = true;
    form.State_.Log = log.get();
    form.Mirror = &mirror;
    form.MirrorOn = &on;
    form.MarkRecNo.resize(1000);
    form.MarkChar.assign(1000, 'E');
    for (int i = 0; i < 1000; ++i)
        form.MarkRecNo[std::size_t(i)] = 1 + i * (n / 1000);
    const double marks = best(3, [&] { form.WriteSentMarks(n + 1, 999); });
    const double peerMarks = best(3, [&] {
        dbf_write_batch_begin(&log->QsoDbf);
        for (int i = 0; i < 1000; ++i)
            QSL_Send(log.get(), form.MarkRecNo[std::size_t(i)], 'F');
        dbf_write_batch_end(&log->QsoDbf);
        ZVK_flush(log.get());
        for (int i = 0; i < 1000; ++i)
            QDBdupAppend(log.get(), &mirror, form.MarkRecNo[std::size_t(i)], 'F');
        QDBdupAppend(log.get(), &mirror, 0, 255);
    });
    report("1,000 marks with the mirror", marks, peerMarks);
    dbf_close(&mirror);

    // The check list of 30,000 lines, shown.
    std::vector<QslWorkEntry> entries;
    for (int r = 1; r <= m; ++r)
        entries.push_back({"JA1ABC ", r});
    const double list = best(3, [&] {
        QListView view;
        QslCheckModel model(log.get(), entries);
        view.setUniformItemSizes(true);
        view.setModel(&model);
        view.resize(800, 600);
        view.grab();
    });
    std::printf("%-44s %10.1f ms\n", "check list of 30,000 lines shown", list);
    NubrixClose(log.get(), 0);
    return 0;
}
