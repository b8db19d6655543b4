#include "qsl/QslPicture.h"

#include "image/BmpCodec.h"
#include "image/Dib.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>
#include <vector>

namespace nubrix {

namespace {

[[noreturn]] void fail(const QString& path, const QString& why)
{
    throw QslPictureError((path + QStringLiteral(": ") + why).toStdString());
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        fail(path, QStringLiteral("cannot be opened"));
    return f.readAll();
}

struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool wholeOnly = true;
};

void onJpegError(j_common_ptr cinfo)
{
    auto* e = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, e->message);
    std::longjmp(e->jump, 1);
}

// Damaged-data warnings are common in camera files and harmless; a file that
// ends early would print its missing part grey, so that one is an error
// where the whole picture is wanted.
void onJpegMessage(j_common_ptr cinfo, int level)
{
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF && reinterpret_cast<JpegError*>(cinfo->err)->wholeOnly)
        onJpegError(cinfo);
}

// A JPEG file open for reading; decoding reads it as it goes, so a short
// picture padded to gigabytes costs no more than the picture.
class JpegFile {
public:
    explicit JpegFile(const QString& path) : path_(path)
    {
        f_ = std::fopen(QFile::encodeName(path).constData(), "rb");
        if (!f_)
            fail(path, QStringLiteral("cannot be opened"));
    }
    ~JpegFile() { std::fclose(f_); }
    JpegFile(const JpegFile&) = delete;
    JpegFile& operator=(const JpegFile&) = delete;
    std::FILE* rewound()
    {
        std::rewind(f_);
        return f_;
    }

private:
    QString path_;
    std::FILE* f_ = nullptr;
};

// libjpeg's layout of a QRgb in memory; it sets the alpha byte to 255.
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
constexpr J_COLOR_SPACE kQRgbSpace = JCS_EXT_BGRA;
#else
constexpr J_COLOR_SPACE kQRgbSpace = JCS_EXT_ARGB;
#endif

// Decodes the file; scale > 1 asks libjpeg for 1/scale. Header only when
// image is null. The longjmp crosses no object with a destructor.
bool decodeJpeg(std::FILE* file, int scale, QImage* image, QSize* size, char* error, bool wholeOnly = true)
{
    // Made before the jump point, so an error in the rows frees it too.
    std::vector<unsigned char> rowBuf;
    jpeg_decompress_struct cinfo;
    JpegError err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = onJpegError;
    err.mgr.emit_message = onJpegMessage;
    err.message[0] = 0;
    err.wholeOnly = wholeOnly;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        std::snprintf(error, JMSG_LENGTH_MAX, "%s", err.message);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, file);
    jpeg_read_header(&cinfo, TRUE);
    *size = QSize(int(cinfo.image_width), int(cinfo.image_height));
    if (!image) {
        jpeg_destroy_decompress(&cinfo);
        return true;
    }
    cinfo.scale_num = 1;
    cinfo.scale_denom = static_cast<unsigned>(scale);
    // CMYK (Adobe writes it inverted) is turned into RGB below; all else
    // libjpeg gives in the picture's own layout.
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : kQRgbSpace;
    jpeg_start_decompress(&cinfo);
    *image = QImage(int(cinfo.output_width), int(cinfo.output_height), QImage::Format_RGB32);
    if (image->isNull()) {
        jpeg_destroy_decompress(&cinfo);
        std::snprintf(error, JMSG_LENGTH_MAX, "out of memory");
        return false;
    }
    // Everything but CMYK comes straight into the picture's rows.
    while (!cmyk && cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW rows[8];
        const int y = int(cinfo.output_scanline);
        const int n = std::min(8, int(cinfo.output_height) - y);
        for (int k = 0; k < n; ++k)
            rows[k] = image->scanLine(y + k);
        jpeg_read_scanlines(&cinfo, rows, JDIMENSION(n));
    }
    const bool inverted = cmyk && cinfo.saw_Adobe_marker;
    rowBuf.resize(std::size_t(cinfo.output_width) * 4);
    while (cinfo.output_scanline < cinfo.output_height) {
        unsigned char* rows[1] = {rowBuf.data()};
        const int y = int(cinfo.output_scanline);
        jpeg_read_scanlines(&cinfo, rows, 1);
        QRgb* out = reinterpret_cast<QRgb*>(image->scanLine(y));
        for (unsigned x = 0; x < cinfo.output_width; ++x) {
            int c = rowBuf[4 * x], m = rowBuf[4 * x + 1], yy = rowBuf[4 * x + 2], k = rowBuf[4 * x + 3];
            if (!inverted)
                c = 255 - c, m = 255 - m, yy = 255 - yy, k = 255 - k;
            out[x] = qRgb(c * k / 255, m * k / 255, yy * k / 255);
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

} // namespace

QSize JpegFileSize(const QString& path)
{
    JpegFile file(path);
    QSize size;
    char error[JMSG_LENGTH_MAX];
    if (!decodeJpeg(file.rewound(), 1, nullptr, &size, error))
        fail(path, QString::fromLocal8Bit(error));
    return size;
}

QImage DecodeJpegFile(const QString& path, int minWidth, int minHeight, bool wholeOnly)
{
    JpegFile file(path);
    QSize size;
    char error[JMSG_LENGTH_MAX];
    if (!decodeJpeg(file.rewound(), 1, nullptr, &size, error))
        fail(path, QString::fromLocal8Bit(error));
    if (size.width() > 65536)
        fail(path, QStringLiteral("too wide"));
    int scale = 1;
    if (minWidth > 0 && minHeight > 0)
        while (scale < 8 && size.width() / (scale * 2) >= minWidth && size.height() / (scale * 2) >= minHeight)
            scale *= 2;
    // Past this a picture is no scanned card, and its pixels would not fit.
    if (qint64(size.width() / scale) * (size.height() / scale) > kMaxPicturePixels)
        fail(path, QStringLiteral("too large"));
    QImage image;
    if (!decodeJpeg(file.rewound(), scale, &image, &size, error, wholeOnly))
        fail(path, QString::fromLocal8Bit(error));
    return image;
}

QImage DecodeBmpFile(const QString& path)
{
    const QByteArray data = readAll(path);
    try {
        const DibImage dib = ReadBmp(reinterpret_cast<const uint8_t*>(data.constData()), size_t(data.size()));
        return DibToQImage(dib).convertToFormat(QImage::Format_RGB32);
    } catch (const ImageError& e) {
        fail(path, QString::fromUtf8(e.what()));
    }
}

QslPictureCache::Entry& QslPictureCache::entry(const QString& path, bool jpeg)
{
    const QFileInfo info(path);
    if (!info.isFile())
        fail(path, QStringLiteral("not found"));
    Entry& e = entries_[path + (jpeg ? QStringLiteral("|j") : QStringLiteral("|b"))];
    if (e.size != info.size() || e.modified != info.lastModified()) {
        e = Entry{};
        if (jpeg) {
            e.full = JpegFileSize(path);
        } else {
            e.image = DecodeBmpFile(path);
            e.full = e.image.size();
        }
        e.size = info.size();
        e.modified = info.lastModified();
    }
    return e;
}

QSize QslPictureCache::FullSize(const QString& path, bool jpeg) { return entry(path, jpeg).full; }

const QImage& QslPictureCache::Get(const QString& path, bool jpeg, int minWidth, int minHeight)
{
    Entry& e = entry(path, jpeg);
    if (!jpeg)
        return e.image;
    // Decoded once; again only when a later use needs more pixels.
    const int want = minWidth > 0 && minHeight > 0 ? std::max(minWidth, 1) : 0;
    const bool enough = !e.image.isNull() &&
        (e.scaledFor == 0 || (want > 0 && e.image.width() >= minWidth && e.image.height() >= minHeight));
    if (!enough) {
        e.image = DecodeJpegFile(path, minWidth, minHeight);
        e.scaledFor = e.image.size() == e.full ? 0 : want;
    }
    return e.image;
}

} // namespace nubrix
