// Device-independent bitmaps: the image data shared between pictures
// (copy on write), the picture class that reads, writes, converts and draws
// it, and a canvas for painting into it.
#pragma once

#include "qsl/PxBmpCodec.h"
#include "qsl/PxErrors.h"
#include "qsl/PxGraph.h"

#include <QImage>

#include <memory>

class QPainter;

// The image data; lives while a TPxDIB refers to it.
class TPxInternalDIB {
public:
    explicit TPxInternalDIB(bool useFileMapping);

    void CreateDIB(int width, int height, int colors, int bitCount);
    void FreeDIB();
    void LoadFromStream(QIODevice& stream);
    void LoadFromClipboardFormat(const QByteArray& data);
    TPxDIBPixelFormat GetPixelFormat() const { return PxGetPixelFormat(Image.header); }
    void ConvertPixelFormat(TPxDIBPixelFormat target, int quality, const TPxProgressFunc& progress,
                            uint32_t maskColor);
    // Takes a new image; marks the data changed.
    void Replace(TPxDIBImage&& image);

    int RefCount = 1;
    int Width = 0;
    int Height = 0;  // absolute
    mutable TPxPalette Palette;  // made from the colour table on demand
    TPxDIBImage Image;
    bool Changed = false;
    bool UseFileMapping = true;
};

// Default given to every new TPxDIB.
extern bool PxDIBUseFileMapping;

// A picture as QImage.
QImage PxDIBToQImage(const TPxDIBImage& dib);
// A QImage as a DIB: 1 bit for monochrome, 8 bits for indexed, 24 else.
TPxDIBImage PxDIBFromQImage(const QImage& image, bool useFileMapping);
// The shared palettes.
TPxPalette PxHalftonePalette();
TPxPalette PxBlackWhitePalette();

class TPxDIB : public TPxGraphic {
    Q_OBJECT
public:
    explicit TPxDIB(QObject* parent = nullptr);
    ~TPxDIB() override;

    void Assign(const TPxGraphic* source) override;
    void Assign(const QImage& image);
    void AssignTo(TPxGraphic* dest) const override;
    void AssignTo(QImage& dest) const;

    void Draw(QPainter& painter, const QRect& rect) const override;
    bool GetEmpty() const override { return false; }
    int GetWidth() const override { return FInternal ? FInternal->Width : 0; }
    int GetHeight() const override { return FInternal ? FInternal->Height : 0; }
    void SetWidth(int width) override;
    void SetHeight(int height) override;
    int BitCount() const { return FInternal->Image.header.biBitCount; }
    void SetBitCount(int bitCount);
    TPxPalette GetPalette() const override;
    void SetPalette(const TPxPalette& palette) override;
    TPxDIBPixelFormat PixelFormat() const { return FInternal->GetPixelFormat(); }
    void SetPixelFormat(TPxDIBPixelFormat format);

    void LoadFromStream(QIODevice& stream) override;
    void SaveToStream(QIODevice& stream) const override;
    void LoadFromClipboardFormat(int format, const QByteArray& data, const TPxPalette& palette) override;
    void SaveToClipboardFormat(int& format, QByteArray& data, TPxPalette& palette) const override;
    int GetClipboardFormat() const override { return kPxCF_DIB; }

    // Copies shared data before a change of bits or palette.
    void UniqueDIB();
    const TPxInternalDIB* Internal() const { return FInternal; }
    // Image data to change in place; call UniqueDIB first and
    // NotifyChanged after.
    TPxInternalDIB* MutableInternal() { return FInternal; }
    // Drops the palette handle and raises the change notification.
    void NotifyChanged();
    QImage ToImage() const { return PxDIBToQImage(FInternal->Image); }

    uint8_t ConvertQuality = 0;  // 0 Low, 1 High
    uint32_t MaskColor = 0xFFFFFF;  // 0x00BBGGRR
    uint8_t DrawMode = 0;  // 0 direct, 1 halftone, 2 black and white
    // Given to every image data this picture makes; only such data takes
    // a canvas.
    bool UseFileMapping;

protected:
    QImage ClipboardImage() const override { return ToImage(); }
    QByteArray ClipboardDataFromImage(const QImage& image) const override;

private:
    void Release();
    void Take(TPxInternalDIB* dib);
    // New image data built by fill; freed again when fill fails.
    template <class Fill>
    void Rebuild(Fill fill);

    TPxInternalDIB* FInternal = nullptr;
    int FProgressTotal = 0;
    int FProgressDone = 0;
    QString FProgressMessage;
};

// Paints into a TPxDIB through a QPainter; the DIB gets the result when
// the canvas ends.
class TPxDIBCanvas {
public:
    explicit TPxDIBCanvas(TPxDIB* dib);
    ~TPxDIBCanvas();
    TPxDIBCanvas(const TPxDIBCanvas&) = delete;
    TPxDIBCanvas& operator=(const TPxDIBCanvas&) = delete;

    QPainter* Handle() const { return FPainter.get(); }

private:
    void WriteBack();

    TPxDIB* FDIB;
    QImage FSurface;
    QImage FBefore;  // what was painted on, to leave untouched pixels be
    std::unique_ptr<QPainter> FPainter;
};
