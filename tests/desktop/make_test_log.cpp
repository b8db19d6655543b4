// Writes a log of the QSOs listed in a text file, through the engine, for the
// desktop suite:  make_test_log <data path (.MST)> <QSO list>
// One QSO a line (CP932), fields separated by tabs: call, date, time, code,
// freq, mode, name, QTH, remarks, his RST, my RST, QSL; trailing ones may be
// left out.
#include "bench/BenchLog.h"

#include "engine/Nubrix50.h"

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    using namespace nubrix;
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <data path .MST> <QSO list>\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    if (!in || !bench::CreateBenchLog(argv[1])) {
        std::fprintf(stderr, "%s: could not start the log\n", argv[1]);
        return 1;
    }
    auto b = std::make_unique<LogBlock>();
    if (NubrixOpen(nullptr, b.get(), argv[1], 33) != 0)
        return 1;
    bool ok = true;
    int n = 0;
    for (std::string line; ok && std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        std::vector<std::string> f;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, '\t');)
            f.push_back(cell);
        f.resize(12);
        bench::BenchQso q;
        q.call = f[0], q.date = f[1], q.time = f[2], q.code = f[3], q.freq = f[4], q.mode = f[5];
        q.name = f[6], q.qth = f[7], q.remarks = f[8];
        q.his = f[9].empty() ? "599" : f[9];
        q.my = f[10].empty() ? "599" : f[10];
        q.qsl = f[11].empty() ? "J  " : f[11];
        bench::FillBenchQso(*b, q);
        ok = DB_append(b.get(), 0) == 0;
        ++n;
    }
    ok = ZVK_flush(b.get()) == 0 && ok;
    ok = NubrixClose(b.get(), 0) == 0 && ok;
    if (!ok) {
        std::fprintf(stderr, "%s: could not write the log\n", argv[1]);
        return 1;
    }
    std::printf("%s: %d QSOs\n", argv[1], n);
    return 0;
}
