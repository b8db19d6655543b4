// The HTTP client's download speed beside libcurl's, both fetching the same
// 64 MiB from a loopback server into a file, eight rounds each in turns, the
// figure the ratio of the medians; and the client's resident memory while it
// downloads (the body streams to the file).
#include "online/HttpClient.h"
#include "support/LoopbackHttp.h"
#include "bench/BenchRuntime.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <curl/curl.h>
#include <fstream>
#include <string>

namespace {

// Serves twice: as the length of the streamed body and as the numerator of the speeds. It is
// 67,108,864 bytes, so a download of one second counts as about 67.1 MB/s, the MB being decimal.
constexpr qint64 kBytes = 64LL * 1024 * 1024;

// Picks the VmRSS line out of the process status. std::stol skips the blanks before the number and
// stops at the unit after it. Without such a line the result is 0.
long residentKiB()
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

struct Site {
    Site()
    {
        testsupport::Route r;
        r.mode = testsupport::Route::Stream;
        r.streamBytes = kBytes;
        r.contentType = "application/octet-stream";
        server.route("/big.bin", r);
    }
    testsupport::LoopbackHttpServer server;
    QTemporaryDir dir;
};

// The server starts at the first call, which the benchmark makes for its file names before the
// timed loop, and it lives until static destruction, after main has returned.
Site& site()
{
    static Site s;
    return s;
}

// Returns the growth in KiB, or -1 when the status is not 200. As peak starts at before, a
// successful download can't give a negative figure.
long clientOnce(const QString& file)
{
    nubrix::HttpDownload http(1);
    http.Silent = true;
    http.ToFile = true;
    http.FileName = file;
    const long before = residentKiB();
    long peak = before;
    int calls = 0;
    http.OnProgress = [&](std::int64_t, std::int64_t) {
        // Reading /proc costs time inside the measured download, so only every 64th progress call
        // samples it; with fewer than 64 calls the growth stays 0.
        if (++calls % 64 == 0)
            peak = std::max(peak, residentKiB());
    };
    if (http.Request(site().server.base() + "big.bin") != 200)
        return -1;
    return peak - before;
}

// libcurl passes a size of 1, so fwrite's item count is also the byte count it expects back; a
// smaller count makes it abort the transfer.
std::size_t toFile(char* data, std::size_t size, std::size_t n, void* f)
{
    return std::fwrite(data, size, n, static_cast<FILE*>(f));
}

bool curlOnce(const std::string& file)
{
    const std::string url = site().server.base() + "big.bin";
    FILE* f = std::fopen(file.c_str(), "wb");
    CURL* c = curl_easy_init();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, toFile);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, f);
    // The asterisk turns proxies off for all hosts, so a proxy set in the environment can't come
    // between curl and the loopback server.
    curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    const bool ok = curl_easy_perform(c) == CURLE_OK;
    curl_easy_cleanup(c);
    std::fclose(f);
    return ok;
}

// Sorts its own copy, so the caller keeps the round order. Eight values give the mean of indexes 3
// and 4; an odd count names the middle one twice. The vector must not be empty.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return (v[(v.size() - 1) / 2] + v[v.size() / 2]) / 2;
}

// Eight rounds of each, in turns (the one first in a round alternates), so
// that both meet the same machine; MB/s medians and their ratio.
void BM_ClientBesideCurl(benchmark::State& state)
{
    const QString clientFile = site().dir.filePath(QStringLiteral("client.bin"));
    const std::string curlFile = site().dir.filePath(QStringLiteral("curl.bin")).toStdString();
    constexpr int kRounds = 8;
    std::vector<double> client, curl, ratios;
    long growth = 0;
    for (auto _ : state) {
        client.clear();
        curl.clear();
        ratios.clear();
        for (int round = 0; round < kRounds; ++round) {
            double c = 0, l = 0;
            for (int turn = 0; turn < 2; ++turn) {
                const auto t0 = std::chrono::steady_clock::now();
                bool ok = true;
                // Round 0 runs the client in turn 0 and curl in turn 1; in round 1 the test holds
                // only for turn 1, so curl goes first.
                if ((turn == 0) == (round % 2 == 0)) {
                    const long g = clientOnce(clientFile);
                    ok = g >= 0;
                    growth = std::max(growth, g);
                    c = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
                } else {
                    ok = curlOnce(curlFile);
                    l = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
                }
                if (!ok)
                    state.SkipWithError("download failed");
            }
            client.push_back(kBytes / 1e6 / c);
            curl.push_back(kBytes / 1e6 / l);
            ratios.push_back(client.back() / curl.back());
        }
    }
    state.counters["client_MBps"] = median(client);
    state.counters["curl_MBps"] = median(curl);
    state.counters["ratio_of_medians"] = median(client) / median(curl);
    // The lowest client-to-curl ratio within a single round, which the medians can hide.
    state.counters["worst_round_ratio"] = *std::min_element(ratios.begin(), ratios.end());
    state.counters["rss_growth_KiB"] = static_cast<double>(growth);
}

BENCHMARK(BM_ClientBesideCurl)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    const nubrix::bench::RuntimeFolder runtime;
    QCoreApplication app(argc, argv);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    curl_global_cleanup();
    return 0;
}
