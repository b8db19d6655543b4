// Base of the picture classes: the operations of a graphic (size, palette,
// streams, clipboard, drawing) with change and progress notifications.
#pragma once

#include "image/ImageErrors.h"

#include <QList>
#include <QObject>
#include <QRect>
#include <QRgb>
#include <QString>

#include <memory>

class QClipboard;
class QImage;
class QIODevice;
class QPainter;

// A palette "handle": null when there is none. Shared so that a palette
// handed in can be kept as it is.
using DibPalette = std::shared_ptr<const QList<QRgb>>;

enum class DibProgressStage { Starting, Running, Ending };

// Clipboard format number of a packed DIB.
constexpr int kCfDib = 8;
// MIME type that carries a clipboard format on the platform clipboard.
QString DibClipboardMimeType(int format);

class Graphic : public QObject {
    Q_OBJECT
public:
    explicit Graphic(QObject* parent = nullptr) : QObject(parent) { }
    ~Graphic() override = default;

    // Takes the picture of another graphic; the base knows none.
    virtual void Assign(const Graphic* source);
    virtual void AssignTo(Graphic* dest) const;
    // Takes the clipboard's data of GetClipboardFormat().
    void AssignFromClipboard(QClipboard* clipboard);
    // Puts the picture on the clipboard.
    void CopyToClipboard(QClipboard* clipboard) const;

    virtual void Draw(QPainter& painter, const QRect& rect) const = 0;
    virtual bool GetEmpty() const = 0;
    virtual int GetWidth() const = 0;
    virtual int GetHeight() const = 0;
    virtual void SetWidth(int width) = 0;
    virtual void SetHeight(int height) = 0;
    virtual DibPalette GetPalette() const = 0;
    virtual void SetPalette(const DibPalette& palette) = 0;
    virtual void LoadFromStream(QIODevice& stream) = 0;
    virtual void SaveToStream(QIODevice& stream) const = 0;
    virtual void LoadFromClipboardFormat(int format, const QByteArray& data, const DibPalette& palette) = 0;
    virtual void SaveToClipboardFormat(int& format, QByteArray& data, DibPalette& palette) const = 0;
    virtual int GetClipboardFormat() const = 0;

    // Raise ImageError (or a subclass) on failure.
    void LoadFromFile(const QString& fileName);
    void SaveToFile(const QString& fileName) const;

signals:
    void changed();
    void progress(DibProgressStage stage, int percent, const QString& message);

protected:
    virtual void Changed() { emit changed(); }
    // The picture for programs that do not know the clipboard format.
    virtual QImage ClipboardImage() const;
    // Our clipboard format made from an image another program put there.
    virtual QByteArray ClipboardDataFromImage(const QImage& image) const;
    void Progress(DibProgressStage stage, int percent, const QString& message)
    {
        emit progress(stage, percent, message);
    }
};
