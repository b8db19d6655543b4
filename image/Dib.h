// Device-independent bitmaps: the image data shared between pictures
// (copy on write), the picture class that reads, writes, converts and draws
// it, and a canvas for painting into it.
#pragma once

#include "image/BmpCodec.h"
#include "image/ImageErrors.h"
#include "image/Graphic.h"

#include <QImage>

#include <memory>

class QPainter;

// The image data; lives while a Dib refers to it.
class DibData {
public:
    explicit DibData(bool useFileMapping);

    void CreateDIB(int width, int height, int colors, int bitCount);
    void FreeDIB();
    void LoadFromStream(QIODevice& stream);
    void LoadFromClipboardFormat(const QByteArray& data);
    DibPixelFormat GetPixelFormat() const { return DibPixelFormatOf(Image.header); }
    void ConvertPixelFormat(DibPixelFormat target, int quality, const DibProgressFunc& progress, uint32_t maskColor);
    // Takes a new image; marks the data changed.
    void Replace(DibImage&& image);

    int RefCount = 1;
    int Width = 0;
    int Height = 0; // absolute
    mutable DibPalette Palette; // made from the colour table on demand
    DibImage Image;
    bool Changed = false;
    bool UseFileMapping = true;
};

// Default given to every new Dib.
extern bool DibUseFileMapping;

// A picture as QImage.
QImage DibToQImage(const DibImage& dib);
// A QImage as a DIB: 1 bit for monochrome, 8 bits for indexed, 24 else.
DibImage DibFromQImage(const QImage& image, bool useFileMapping);
// The shared palettes.
DibPalette HalftonePalette();
DibPalette BlackWhitePalette();

class Dib : public Graphic {
    Q_OBJECT
public:
    explicit Dib(QObject* parent = nullptr);
    ~Dib() override;

    void Assign(const Graphic* source) override;
    void Assign(const QImage& image);
    void AssignTo(Graphic* dest) const override;
    void AssignTo(QImage& dest) const;

    void Draw(QPainter& painter, const QRect& rect) const override;
    bool GetEmpty() const override { return false; }
    int GetWidth() const override { return FInternal ? FInternal->Width : 0; }
    int GetHeight() const override { return FInternal ? FInternal->Height : 0; }
    void SetWidth(int width) override;
    void SetHeight(int height) override;
    int BitCount() const { return FInternal->Image.header.biBitCount; }
    void SetBitCount(int bitCount);
    DibPalette GetPalette() const override;
    void SetPalette(const DibPalette& palette) override;
    DibPixelFormat PixelFormat() const { return FInternal->GetPixelFormat(); }
    void SetPixelFormat(DibPixelFormat format);

    void LoadFromStream(QIODevice& stream) override;
    void SaveToStream(QIODevice& stream) const override;
    void LoadFromClipboardFormat(int format, const QByteArray& data, const DibPalette& palette) override;
    void SaveToClipboardFormat(int& format, QByteArray& data, DibPalette& palette) const override;
    int GetClipboardFormat() const override { return kCfDib; }

    // Copies shared data before a change of bits or palette.
    void UniqueDIB();
    const DibData* Internal() const { return FInternal; }
    // Image data to change in place; call UniqueDIB first and
    // NotifyChanged after.
    DibData* MutableInternal() { return FInternal; }
    // Drops the palette handle and raises the change notification.
    void NotifyChanged();
    QImage ToImage() const { return DibToQImage(FInternal->Image); }

    uint8_t ConvertQuality = 0; // 0 Low, 1 High
    uint32_t MaskColor = 0xFFFFFF; // 0x00BBGGRR
    uint8_t DrawMode = 0; // 0 direct, 1 halftone, 2 black and white
    // Given to every image data this picture makes; only such data takes
    // a canvas.
    bool UseFileMapping;

protected:
    QImage ClipboardImage() const override { return ToImage(); }
    QByteArray ClipboardDataFromImage(const QImage& image) const override;

private:
    void Release();
    void Take(DibData* dib);
    // New image data built by fill; freed again when fill fails.
    template <class Fill> void Rebuild(Fill fill);

    DibData* FInternal = nullptr;
    int FProgressTotal = 0;
    int FProgressDone = 0;
    QString FProgressMessage;
};

// Paints into a Dib through a QPainter; the DIB gets the result when
// the canvas ends.
class DibCanvas {
public:
    explicit DibCanvas(Dib* dib);
    ~DibCanvas();
    DibCanvas(const DibCanvas&) = delete;
    DibCanvas& operator=(const DibCanvas&) = delete;

    QPainter* Handle() const { return FPainter.get(); }

private:
    void WriteBack();

    Dib* FDIB;
    QImage FSurface;
    QImage FBefore; // what was painted on, to leave untouched pixels be
    std::unique_ptr<QPainter> FPainter;
};
