// Encoding a text to a QR matrix (level L, byte mode): our encoder beside
// libqrencode on the same texts.
#include <benchmark/benchmark.h>
#include <qrencode.h>

#include <random>
#include <string>

#include "qrcode/QrEncoder.h"

namespace {

// Both benchmarks build their input before the timed loop from a generator seeded with the length,
// so for a given Arg the two encoders get identical bytes. Each iteration makes and frees its own
// result, so that cost is timed too.
std::string makeText(size_t n)
{
    static const char words[] = "JA1ABC 2026/12/12 14:32 7.041MHz CW 599 JCC1001 TNX QSO 73 ";
    std::mt19937 rng(static_cast<unsigned>(n));
    std::string s;
    // The modulus leaves out the array's terminating null, so no zero byte gets into the text.
    while (s.size() < n)
        s += words[rng() % (sizeof words - 1)];
    return s;
}

void BM_ZvkEncode(benchmark::State& state)
{
    const std::string text = makeText(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        qrenc::QrCode code;
        bool ok = qrenc::Encoder::EncodeBytes(text, qrenc::ErrorCorrectionLevel::L, code);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(code.matrix.data());
    }
}

void BM_LibqrencodeEncode(benchmark::State& state)
{
    const std::string text = makeText(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        // Version 0 lets the library pick the smallest symbol that fits; the result belongs to the
        // caller.
        QRcode* code = QRcode_encodeData(static_cast<int>(text.size()),
                                         reinterpret_cast<const unsigned char*>(text.data()), 0, QR_ECLEVEL_L);
        benchmark::DoNotOptimize(code->data);
        QRcode_free(code);
    }
}

} // namespace

BENCHMARK(BM_ZvkEncode)->Arg(100)->Arg(1000);
BENCHMARK(BM_LibqrencodeEncode)->Arg(100)->Arg(1000);
BENCHMARK_MAIN();
