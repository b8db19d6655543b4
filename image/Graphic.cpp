/*
 * Gives the picture classes their common clipboard, file and assignment work and leaves the data
 * formats to virtual methods. Copying and pasting meet in the MIME type made here, and files go
 * through the subclass's stream methods. Assigning asks the source to write itself into the
 * target, which throws unless a subclass overrides it.
 */
#include "image/Graphic.h"

#include <QClipboard>
#include <QFile>
#include <QImage>
#include <QMimeData>

QString DibClipboardMimeType(int format)
{
    if (format == kCfDib)
        return QStringLiteral("application/x-nubrix-dib");
    return QStringLiteral("application/x-nubrix-clipboard-%1").arg(format);
}

void Graphic::Assign(const Graphic* source)
{
    if (source) {
        source->AssignTo(this);
        return;
    }
    throw InvalidGraphic("TPxGraphic.Assign: Cannot assign a nil graphic");
}

void Graphic::AssignTo(Graphic* dest) const
{
    (void)dest;
    throw InvalidGraphic(std::string("Cannot assign a ") + metaObject()->className() + " to this graphic");
}

// Our own format wins over a plain image. With neither, or without a clipboard, data stays empty
// and LoadFromClipboardFormat decides; Dib answers with an exception.
void Graphic::AssignFromClipboard(QClipboard* clipboard)
{
    const QMimeData* mime = clipboard ? clipboard->mimeData() : nullptr;
    const int format = GetClipboardFormat();
    QByteArray data;
    if (mime && mime->hasFormat(DibClipboardMimeType(format)))
        data = mime->data(DibClipboardMimeType(format));
    else if (mime && mime->hasImage())
        data = ClipboardDataFromImage(qvariant_cast<QImage>(mime->imageData()));
    LoadFromClipboardFormat(format, data, nullptr);
}

void Graphic::CopyToClipboard(QClipboard* clipboard) const
{
    int format = 0;
    QByteArray data;
    DibPalette palette;
    // Runs before the MIME object is made, so an exception here leaves the clipboard as it was.
    SaveToClipboardFormat(format, data, palette);
    auto* mime = new QMimeData;
    mime->setData(DibClipboardMimeType(format), data);
    // Other programs take the picture as an image.
    const QImage image = ClipboardImage();
    if (!image.isNull())
        mime->setImageData(image);
    // The clipboard takes ownership of mime.
    clipboard->setMimeData(mime);
}

QImage Graphic::ClipboardImage() const { return QImage(); }

QByteArray Graphic::ClipboardDataFromImage(const QImage& image) const
{
    (void)image;
    return QByteArray();
}

void Graphic::LoadFromFile(const QString& fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw InvalidGraphic("Cannot open file " + fileName.toStdString());
    LoadFromStream(f);
}

void Graphic::SaveToFile(const QString& fileName) const
{
    QFile f(fileName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw InvalidGraphic("Cannot create file " + fileName.toStdString());
    SaveToStream(f);
    // Writes are buffered, so an error such as a full disk may show only at the flush.
    if (!f.flush() || f.error() != QFileDevice::NoError)
        throw InvalidGraphic("Cannot write file " + fileName.toStdString());
}
