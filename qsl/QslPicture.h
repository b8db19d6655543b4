#pragma once
// Pictures of QSL cards: BMP files through the DIB classes, JPEG files
// through libjpeg (a photo drawn small is decoded at 1/2..1/8 by DCT
// scaling). Each file is decoded once per run and drawn from one QImage,
// so a print spool holds it once.
#include "image/ImageErrors.h"

#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QString>

namespace nubrix {

// A picture that cannot be read; the message names the file.
class QslPictureError : public ImageError {
public:
    using ImageError::ImageError;
};

// The most pixels a decoded picture may have.
inline constexpr qint64 kMaxPicturePixels = 100'000'000;

// A JPEG file decoded so that it is at least minWidth x minHeight pixels
// where the file allows (0 = full size). Raises QslPictureError, also for a
// file cut short unless wholeOnly is false (then its missing rows are grey).
QImage DecodeJpegFile(const QString& path, int minWidth = 0, int minHeight = 0, bool wholeOnly = true);
// Width and height of a JPEG file without decoding it. Raises QslPictureError.
QSize JpegFileSize(const QString& path);
// A BMP file through the DIB classes. Raises QslPictureError.
QImage DecodeBmpFile(const QString& path);

class QslPictureCache {
public:
    // The picture of path (jpeg: by libjpeg), at least the given size in
    // pixels when that saves decoding. Raises QslPictureError.
    const QImage& Get(const QString& path, bool jpeg, int minWidth = 0, int minHeight = 0);
    // The full size of the picture in pixels.
    QSize FullSize(const QString& path, bool jpeg);
    void Clear() { entries_.clear(); }

private:
    struct Entry {
        qint64 size = -1;
        QDateTime modified;
        QSize full;
        QImage image;
        int scaledFor = 0; // 0: full size
    };
    Entry& entry(const QString& path, bool jpeg);
    QHash<QString, Entry> entries_;
};

} // namespace nubrix
