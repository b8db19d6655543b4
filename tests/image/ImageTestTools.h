// Helpers of the image tests: pixels of our images and of files as
// ImageMagick and Pillow see them.
#pragma once

#include "image/BmpCodec.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace imagetest {

// Runs f and expects an exception of class E with exactly this message.
template <class E, class F> void expectThrow(F&& f, const std::string& message)
{
    try {
        f();
        ADD_FAILURE() << "no exception, expected: " << message;
    } catch (const E& e) {
        EXPECT_EQ(e.what(), message);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "wrong exception: " << e.what() << ", expected: " << message;
    }
}

// Top-down RGB bytes.
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
    bool operator==(const Pixels&) const = default;
};

inline Pixels pixelsOf(const DibImage& in)
{
    const DibImage d = ConvertDibPixelFormat(in, pf24Bit, 0, {}, 0xFFFFFF);
    Pixels p{d.width(), d.absHeight(), {}};
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const RgbQuad q = DibPixelColor(d, x, d.storageRow(y));
            p.rgb.insert(p.rgb.end(), {q.rgbRed, q.rgbGreen, q.rgbBlue});
        }
    return p;
}

inline std::vector<uint8_t> readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray b = f.readAll();
    return {b.begin(), b.end()};
}

inline bool writeFile(const QString& path, const std::vector<uint8_t>& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
        f.write(reinterpret_cast<const char*>(data.data()), qint64(data.size())) == qint64(data.size());
}

// Runs a tool; empty result with ok false when it fails.
inline QByteArray run(const QString& program, const QStringList& args, bool* ok = nullptr, const QByteArray& input = {})
{
    QProcess p;
    // ImageMagick clears a 128 MiB table for every palette it makes; on huge
    // pages that costs a tenth of the CPU time. What it writes is the same.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString tunables = env.value(QStringLiteral("GLIBC_TUNABLES"));
    env.insert(QStringLiteral("GLIBC_TUNABLES"),
               (tunables.isEmpty() ? QString() : tunables + QLatin1Char(':')) + QStringLiteral("glibc.malloc.hugetlb=1"));
    p.setProcessEnvironment(env);
    p.start(program, args);
    bool good = p.waitForStarted(-1);
    if (good && !input.isEmpty())
        p.write(input);
    p.closeWriteChannel();
    good = good && p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (ok)
        *ok = good;
    return good ? p.readAllStandardOutput() : QByteArray();
}

// The Python that has Pillow: Debian's own.
inline QString python()
{
    return QFileInfo::exists("/usr/bin/python3") ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3");
}

// Asked once a program: a suite run in one process asks for every test.
inline bool haveTools()
{
    static const bool have = [] {
        bool a = false, b = false;
        run("convert", {"-version"}, &a);
        run(python(), {"-c", "import PIL"}, &b);
        return a && b;
    }();
    return have;
}

// Binary PPM (P6, maxval 255).
inline Pixels parsePpm(const QByteArray& data)
{
    Pixels p;
    int fields[3] = {0, 0, 0};
    qsizetype i = 2;
    if (!data.startsWith("P6"))
        return p;
    for (int f = 0; f < 3; ++f) {
        while (i < data.size() && (data[i] == ' ' || data[i] == '\n' || data[i] == '\r' || data[i] == '\t'))
            ++i;
        while (i < data.size() && data[i] >= '0' && data[i] <= '9')
            fields[f] = fields[f] * 10 + (data[i++] - '0');
    }
    ++i;
    p.width = fields[0];
    p.height = fields[1];
    if (fields[2] != 255 || data.size() - i < qsizetype(p.width) * p.height * 3)
        return Pixels{};
    p.rgb.assign(data.begin() + i, data.begin() + i + qsizetype(p.width) * p.height * 3);
    return p;
}

inline QByteArray toPpm(const Pixels& p)
{
    QByteArray b = QByteArray("P6\n") + QByteArray::number(p.width) + " " + QByteArray::number(p.height) + "\n255\n";
    b.append(reinterpret_cast<const char*>(p.rgb.data()), qsizetype(p.rgb.size()));
    return b;
}

inline Pixels imageMagickPixels(const QString& path)
{
    return parsePpm(run("convert", {path, "-depth", "8", "ppm:-"}));
}

inline Pixels pillowPixels(const QString& path)
{
    const char* script = "import sys\n"
                         "from PIL import Image\n"
                         "im = Image.open(sys.argv[1]).convert('RGB')\n"
                         "sys.stdout.buffer.write(b'P6\\n%d %d\\n255\\n' % im.size + im.tobytes())\n";
    return parsePpm(run(python(), {"-c", script, path}));
}

// A test picture of n colours, w x h, in runs of run pixels.
inline Pixels pattern(int w, int h, int n, int run = 4)
{
    Pixels p{w, h, {}};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int i = (x / run + y * 3) % n;
            p.rgb.insert(p.rgb.end(), {uint8_t(i * 53 % 256), uint8_t(i * 97 % 256), uint8_t((i * 31 + 7) % 256)});
        }
    return p;
}

} // namespace imagetest
