// The HTTP client's download speed beside libcurl's, both fetching the same
// 64 MiB from a loopback server into a file, and the client's resident
// memory while it downloads (the body streams to the file).
#include "online/HttpClient.h"
#include "support/LoopbackHttp.h"
#include "bench/BenchRuntime.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <curl/curl.h>
#include <fstream>
#include <string>

namespace {

constexpr qint64 kBytes = 64LL * 1024 * 1024;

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

Site& site()
{
    static Site s;
    return s;
}

void BM_Client(benchmark::State& state)
{
    const QString file = site().dir.filePath(QStringLiteral("client.bin"));
    long peakGrowth = 0;
    for (auto _ : state) {
        nubrix::HttpDownload http(1);
        http.Silent = true;
        http.ToFile = true;
        http.FileName = file;
        const long before = residentKiB();
        long peak = before;
        int calls = 0;
        http.OnProgress = [&](std::int64_t, std::int64_t) {
            if (++calls % 64 == 0)
                peak = std::max(peak, residentKiB());
        };
        if (http.Request(site().server.base() + "big.bin") != 200)
            state.SkipWithError("download failed");
        peakGrowth = std::max(peakGrowth, peak - before);
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
    state.counters["rss_growth_KiB"] = static_cast<double>(peakGrowth);
}

std::size_t toFile(char* data, std::size_t size, std::size_t n, void* f)
{
    return std::fwrite(data, size, n, static_cast<FILE*>(f));
}

void BM_Curl(benchmark::State& state)
{
    const std::string file = site().dir.filePath(QStringLiteral("curl.bin")).toStdString();
    const std::string url = site().server.base() + "big.bin";
    for (auto _ : state) {
        FILE* f = std::fopen(file.c_str(), "wb");
        CURL* c = curl_easy_init();
        curl_easy_setopt(c, CURLOPT_URL, url.c_str());
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, toFile);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, f);
        curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
        if (curl_easy_perform(c) != CURLE_OK)
            state.SkipWithError("download failed");
        curl_easy_cleanup(c);
        std::fclose(f);
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}

BENCHMARK(BM_Client)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_Curl)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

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
