#include "qsl/PxGraph.h"

#include <QClipboard>
#include <QFile>
#include <QImage>
#include <QMimeData>

QString PxClipboardMimeType(int format)
{
    if (format == kPxCF_DIB)
        return QStringLiteral("application/x-nubrix-dib");
    return QStringLiteral("application/x-nubrix-clipboard-%1").arg(format);
}

void TPxGraphic::Assign(const TPxGraphic* source)
{
    if (source) {
        source->AssignTo(this);
        return;
    }
    throw EPxInvalidGraphic("TPxGraphic.Assign: Cannot assign a nil graphic");
}

void TPxGraphic::AssignTo(TPxGraphic* dest) const
{
    (void)dest;
    throw EPxInvalidGraphic(std::string("Cannot assign a ") + metaObject()->className() + " to this graphic");
}

void TPxGraphic::AssignFromClipboard(QClipboard* clipboard)
{
    const QMimeData* mime = clipboard ? clipboard->mimeData() : nullptr;
    const int format = GetClipboardFormat();
    QByteArray data;
    if (mime && mime->hasFormat(PxClipboardMimeType(format)))
        data = mime->data(PxClipboardMimeType(format));
    else if (mime && mime->hasImage())
        data = ClipboardDataFromImage(qvariant_cast<QImage>(mime->imageData()));
    LoadFromClipboardFormat(format, data, nullptr);
}

void TPxGraphic::CopyToClipboard(QClipboard* clipboard) const
{
    int format = 0;
    QByteArray data;
    TPxPalette palette;
    SaveToClipboardFormat(format, data, palette);
    auto* mime = new QMimeData;
    mime->setData(PxClipboardMimeType(format), data);
    // Other programs take the picture as an image.
    const QImage image = ClipboardImage();
    if (!image.isNull())
        mime->setImageData(image);
    clipboard->setMimeData(mime);
}

QImage TPxGraphic::ClipboardImage() const { return QImage(); }

QByteArray TPxGraphic::ClipboardDataFromImage(const QImage& image) const
{
    (void)image;
    return QByteArray();
}

void TPxGraphic::LoadFromFile(const QString& fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw EPxInvalidGraphic("Cannot open file " + fileName.toStdString());
    LoadFromStream(f);
}

void TPxGraphic::SaveToFile(const QString& fileName) const
{
    QFile f(fileName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw EPxInvalidGraphic("Cannot create file " + fileName.toStdString());
    SaveToStream(f);
    if (!f.flush() || f.error() != QFileDevice::NoError)
        throw EPxInvalidGraphic("Cannot write file " + fileName.toStdString());
}
