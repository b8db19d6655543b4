/*
 * Keeps bitmap pictures whose image data is reference-counted and shared until one of them changes
 * it. Loading, resizing and taking over a QImage build fresh data through Rebuild and swap it in
 * through Take, while palette and pixel format changes first detach with UniqueDIB and then edit
 * in place. Both ways end in NotifyChanged, which drops the cached palette and tells listeners.
 * Drawing and canvases turn the DIB into a QImage; a canvas writes the pixels that differ back
 * into the DIB when it is destroyed.
 */
#include "image/Dib.h"

#include <QHash>
#include <QIODevice>
#include <QPainter>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <new>

// Read whenever a Dib is constructed, so a later change leaves existing pictures alone. The
// temporary Dib in Draw reads it too, and its canvas is refused when this is false.
bool DibUseFileMapping = true;

// ---------------------------------------------------------------------------
// DibData

DibData::DibData(bool useFileMapping) : UseFileMapping(useFileMapping) { CreateDIB(1, 1, 256, 8); }

// The mapping choice belongs to this object and overwrites the one in the incoming image. If
// making the new image throws, this is never reached and the old image, sizes and palette stay as
// they were.
void DibData::Replace(DibImage&& image)
{
    image.useFileMapping = UseFileMapping;
    Image = std::move(image);
    Width = Image.width();
    Height = Image.absHeight();
    Palette.reset();
    Changed = true;
}

void DibData::CreateDIB(int width, int height, int colors, int bitCount)
{
    Replace(CreateDibImage(width, height, colors, bitCount, UseFileMapping));
}

void DibData::FreeDIB()
{
    Image.bits.clear();
    Image.bits.shrink_to_fit();
    Palette.reset();
}

void DibData::LoadFromStream(QIODevice& stream)
{
    // Only the bytes the file header counts are taken, so that a stream
    // holding more (a pipe as well) is left just behind the picture. What
    // is missing is for the reader to find.
    QByteArray data = stream.read(14);
    if (data.size() == 14 && data.startsWith("BM")) {
        const qint64 total = qFromLittleEndian<quint32>(data.constData() + 2);
        // A size of 0 means the picture is the rest of the stream.
        if (total == 0)
            data += stream.readAll();
        // Pieces of at most 1 MiB let the buffer grow with what arrives, so a header counting 4 GB
        // does not reserve that much up front.
        while (data.size() < total) {
            const QByteArray chunk = stream.read(std::min<qint64>(total - data.size(), qint64(1) << 20));
            // An empty read may only mean that a pipe has nothing yet, so this waits without a
            // time limit and gives up when the waiting fails, as it does at the end of a file.
            if (chunk.isEmpty() && !stream.waitForReadyRead(-1))
                break;
            data += chunk;
        }
    }
    Replace(ReadBmp(reinterpret_cast<const uint8_t*>(data.constData()), size_t(data.size()), nullptr, UseFileMapping));
}

void DibData::LoadFromClipboardFormat(const QByteArray& data)
{
    Replace(ReadPackedDib(reinterpret_cast<const uint8_t*>(data.constData()), size_t(data.size()), UseFileMapping));
}

void DibData::ConvertPixelFormat(DibPixelFormat target, int quality, const DibProgressFunc& progress,
                                 uint32_t maskColor)
{
    Replace(ConvertDibPixelFormat(Image, target, quality, progress, maskColor));
}

// ---------------------------------------------------------------------------
// Qt images and palettes

namespace {

QList<QRgb> colorTable(const DibImage& dib, int entries)
{
    QList<QRgb> t;
    t.reserve(entries);
    for (int i = 0; i < entries; ++i) {
        const RgbQuad& q = dib.colors[size_t(i)];
        t.push_back(qRgb(q.rgbRed, q.rgbGreen, q.rgbBlue));
    }
    return t;
}

template <size_t N> DibPalette makePalette(const std::array<RgbQuad, N>& a)
{
    auto list = std::make_shared<QList<QRgb>>();
    for (const RgbQuad& q : a)
        list->push_back(qRgb(q.rgbRed, q.rgbGreen, q.rgbBlue));
    return list;
}

} // namespace

DibPalette HalftonePalette()
{
    static const DibPalette p = makePalette(HalftoneColors());
    return p;
}

DibPalette BlackWhitePalette()
{
    static const DibPalette p = makePalette(BlackWhiteColors());
    return p;
}

// Row order and padding can differ between the two formats, so each row is found through
// storageRow and only its used bytes are copied. Run-length data has no fixed rows and is expanded
// first, into a local image.
QImage DibToQImage(const DibImage& in)
{
    DibImage decoded;
    const DibImage* src = &in;
    if (in.header.biCompression == kBiRle8) {
        decoded = Convert8BitRLETo8BitRGB(in);
        src = &decoded;
    } else if (in.header.biCompression == kBiRle4) {
        decoded = Convert4BitRLETo4BitRGB(in);
        src = &decoded;
    }
    const DibImage& d = *src;
    const int w = d.width(), h = d.absHeight(), bc = d.header.biBitCount;
    QImage img;
    switch (bc) {
    case 1: img = QImage(w, h, QImage::Format_Mono); break;
    case 4:
    case 8: img = QImage(w, h, QImage::Format_Indexed8); break;
    default: img = QImage(w, h, QImage::Format_BGR888);
    }
    if (img.isNull())
        throw ImageOutOfMemory("PxDIBToQImage: Out Of Memory");
    // The table covers every index a pixel can hold, 16 for 4 bits, whatever biClrUsed says.
    if (bc <= 8)
        img.setColorTable(colorTable(d, 1 << bc));
    const size_t rb = d.rowBytes();
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = d.bits.data() + size_t(d.storageRow(y)) * rb;
        uchar* line = img.scanLine(y);
        // The left pixel of a pair sits in the high half of the byte: x = 2 reads row[1] >> 4, x =
        // 3 reads row[1] & 15.
        if (bc == 4) {
            for (int x = 0; x < w; ++x)
                line[x] = (x & 1) ? (row[x >> 1] & 15) : (row[x >> 1] >> 4);
        } else {
            std::memcpy(line, row, size_t(bc == 1 ? (w + 7) / 8 : bc == 8 ? w : w * 3));
        }
    }
    img.setDotsPerMeterX(d.header.biXPelsPerMeter);
    img.setDotsPerMeterY(d.header.biYPelsPerMeter);
    return img;
}

DibImage DibFromQImage(const QImage& image, bool useFileMapping)
{
    QImage img;
    int bc;
    if (image.format() == QImage::Format_Mono || image.format() == QImage::Format_MonoLSB) {
        // The two mono formats differ in bit order; a DIB keeps the leftmost pixel in the top bit,
        // as Format_Mono does.
        img = image.convertToFormat(QImage::Format_Mono);
        bc = 1;
    } else if (image.format() == QImage::Format_Indexed8) {
        img = image;
        bc = 8;
    } else {
        img = image.convertToFormat(QImage::Format_BGR888);
        bc = 24;
    }
    DibImage d = CreateDibImage(img.width(), img.height(), 0, bc, useFileMapping);
    if (bc <= 8) {
        const QList<QRgb> t = img.colorTable();
        for (int i = 0; i < t.size() && i < 256; ++i)
            d.colors[size_t(i)] = {uint8_t(qBlue(t[i])), uint8_t(qGreen(t[i])), uint8_t(qRed(t[i])), 0};
        d.header.biClrUsed = 1u << bc;
    }
    const size_t rb = d.rowBytes();
    // Used bytes without padding: a 1-bit row 10 pixels wide takes (10 + 7) / 8 = 2 bytes.
    const size_t used = size_t(bc == 1 ? (img.width() + 7) / 8 : bc == 8 ? img.width() : img.width() * 3);
    for (int y = 0; y < img.height(); ++y)
        std::memcpy(d.bits.data() + size_t(d.storageRow(y)) * rb, img.constScanLine(y), used);
    d.header.biXPelsPerMeter = img.dotsPerMeterX() > 0 ? img.dotsPerMeterX() : kDefaultPelsPerMeter;
    d.header.biYPelsPerMeter = img.dotsPerMeterY() > 0 ? img.dotsPerMeterY() : kDefaultPelsPerMeter;
    return d;
}

// ---------------------------------------------------------------------------
// Dib

Dib::Dib(QObject* parent) : Graphic(parent), UseFileMapping(DibUseFileMapping), FInternal(new DibData(UseFileMapping))
{
}

Dib::~Dib() { Release(); }

// Gives up this picture's share; the data dies with its last user. FInternal is null afterwards,
// so the caller must put other data in at once, unless the picture is being destroyed.
void Dib::Release()
{
    if (FInternal && --FInternal->RefCount == 0)
        delete FInternal;
    FInternal = nullptr;
}

// Takes over the caller's reference: dib arrives with RefCount 1 and is not counted up.
void Dib::Take(DibData* dib)
{
    Release();
    FInternal = dib;
    NotifyChanged();
}

// The old data stays in place until fill has returned, so a failed load or resize leaves the
// picture unchanged and sends no notification. Pictures sharing the old data keep it, which is why
// callers need no UniqueDIB.
template <class Fill> void Dib::Rebuild(Fill fill)
{
    auto dib = std::make_unique<DibData>(UseFileMapping);
    fill(*dib);
    Take(dib.release());
}

// Call it once pixels and colour table are final, since listeners may read the picture during the
// signal. The palette is dropped for every picture sharing this data; GetPalette makes it again.
void Dib::NotifyChanged()
{
    if (FInternal) {
        FInternal->Palette.reset();
        FInternal->Changed = false;
    }
    Changed();
}

// May replace FInternal, so pointers and references into the data must be fetched after this call.
// The copy is finished before the old share is released; if copying throws, the picture still
// refers to the old data.
void Dib::UniqueDIB()
{
    if (FInternal->RefCount == 1)
        return;
    auto* copy = new DibData(FInternal->UseFileMapping);
    try {
        DibImage image = FInternal->Image;
        copy->Replace(std::move(image));
    } catch (...) {
        delete copy;
        throw;
    }
    Release();
    FInternal = copy;
}

// Another Dib's data is shared, not copied, until either side changes. A null source gives the 1 x
// 1 image of a new DibData. Other graphics are asked to write themselves into this one through
// AssignTo.
void Dib::Assign(const Graphic* source)
{
    if (!source) {
        Rebuild([](DibData&) {});
        return;
    }
    if (const auto* other = qobject_cast<const Dib*>(source)) {
        if (other == this)
            return;
        // Counted before Release, so the data stays held even when both pictures share it already:
        // 2, 3, then 2 again.
        ++other->FInternal->RefCount;
        Release();
        FInternal = other->FInternal;
        ConvertQuality = other->ConvertQuality;
        MaskColor = other->MaskColor;
        DrawMode = other->DrawMode;
        NotifyChanged();
        return;
    }
    Graphic::Assign(source);
}

void Dib::Assign(const QImage& image)
{
    if (image.isNull())
        throw InvalidGraphic("TPxDIB.Assign: Empty Image");
    Rebuild([&](DibData& dib) { dib.Replace(DibFromQImage(image, UseFileMapping)); });
}

void Dib::AssignTo(Graphic* dest) const
{
    if (auto* other = qobject_cast<Dib*>(dest)) {
        other->Assign(this);
        return;
    }
    Graphic::AssignTo(dest);
}

void Dib::AssignTo(QImage& dest) const
{
    QImage img = ToImage();
    if (PixelFormat() == pf24Bit)
        img = img.convertToFormat(QImage::Format_RGB888);
    dest = img;
}

// A new size means a new image: depth, colour count and signed height carry over, but the old
// pixels are not copied.
void Dib::SetWidth(int width)
{
    if (width <= 0)
        throw DibInvalidParameter("TPxDIB.SetWidth: Invalid Width");
    if (width == FInternal->Width)
        return;
    const BitmapInfoHeader h = FInternal->Image.header;
    Rebuild([&](DibData& dib) {
        dib.CreateDIB(width, h.biHeight, int(std::min<uint32_t>(h.biClrUsed, 256)), h.biBitCount);
    });
}

// The sign counts, as it tells a DIB's row order: going from 100 to -100 makes a new image.
void Dib::SetHeight(int height)
{
    if (height == 0)
        throw DibInvalidParameter("TPxDIB.SetWidth: Invalid Height");
    const BitmapInfoHeader h = FInternal->Image.header;
    if (height == h.biHeight)
        return;
    Rebuild([&](DibData& dib) {
        dib.CreateDIB(h.biWidth, height, int(std::min<uint32_t>(h.biClrUsed, 256)), h.biBitCount);
    });
}

void Dib::SetBitCount(int bitCount)
{
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24)
        throw DibInvalidParameter("TPxDIB.SetBitCount: Invalid BitCount");
    // Compares the depth alone, so an 8-bit run-length picture asked for 8 bits stays compressed.
    if (bitCount == BitCount())
        return;
    const BitmapInfoHeader h = FInternal->Image.header;
    Rebuild([&](DibData& dib) { dib.CreateDIB(h.biWidth, h.biHeight, bitCount == 24 ? 0 : 1 << bitCount, bitCount); });
}

// Draw modes 1 and 2 answer with their fixed palettes. Otherwise the list is built once and cached
// in the shared data; with biClrUsed 0 and no cached list the result is null.
DibPalette Dib::GetPalette() const
{
    if (DrawMode == 1)
        return HalftonePalette();
    if (DrawMode == 2)
        return BlackWhitePalette();
    if (!FInternal->Palette) {
        const int n = int(std::min<uint32_t>(FInternal->Image.header.biClrUsed, 256));
        if (n > 0)
            FInternal->Palette = std::make_shared<const QList<QRgb>>(colorTable(FInternal->Image, n));
    }
    return FInternal->Palette;
}

void Dib::SetPalette(const DibPalette& palette)
{
    if (palette && palette->isEmpty())
        throw DibInvalidPalette("TPxDIB.SetPalette: Invalid Palette");
    UniqueDIB();
    DibImage& img = FInternal->Image;
    if (!palette) {
        img.header.biClrUsed = 0;
        NotifyChanged();
        return;
    }
    // Entries beyond 256 do not reach the table; 300 colours fill 256 slots.
    const int n = int(std::min<qsizetype>(palette->size(), 256));
    img.colors = {};
    for (int i = 0; i < n; ++i) {
        const QRgb c = palette->at(i);
        img.colors[size_t(i)] = {uint8_t(qBlue(c)), uint8_t(qGreen(c)), uint8_t(qRed(c)), 0};
    }
    img.header.biClrUsed = uint32_t(n);
    NotifyChanged();
    // Has to follow NotifyChanged, which would drop the handle again. Keeping it lets GetPalette
    // return the very list passed in.
    FInternal->Palette = palette;
}

// Reports progress only where colours are reduced: 8 bits to 4, or 24 to 4 or 8. Ending is raised
// on failure too, so listeners can close what Starting opened. A failed conversion leaves the
// image as it was, because Replace runs only on a finished result.
void Dib::SetPixelFormat(DibPixelFormat format)
{
    const DibPixelFormat from = PixelFormat();
    if (format == from)
        return;
    UniqueDIB();
    const bool from8 = from == pf8Bit || from == pf8BitRLE;
    const bool to4 = format == pf4Bit || format == pf4BitRLE;
    const bool to8 = format == pf8Bit || format == pf8BitRLE;
    const bool reduces = (from8 && to4) || (from == pf24Bit && (to4 || to8));
    if (reduces) {
        auto name = [](DibPixelFormat f) {
            switch (f) {
            case pf4Bit: return "4Bit";
            case pf4BitRLE: return "4BitRLE";
            case pf8Bit: return "8Bit";
            case pf8BitRLE: return "8BitRLE";
            default: return "24Bit";
            }
        };
        FProgressMessage = QStringLiteral("PixelFormat %1 -> %2").arg(name(from), name(format));
        FProgressTotal = to4 ? 16 : 256;
        FProgressDone = 0;
        Progress(DibProgressStage::Starting, 0, FProgressMessage);
    }
    // Turns the count into percent: 4 of 16 gives 25. The last count is left out, as Ending
    // reports the 100.
    const DibProgressFunc step = [this](int done) {
        FProgressDone = done;
        if (FProgressDone != FProgressTotal)
            Progress(DibProgressStage::Running, FProgressDone * 100 / FProgressTotal, FProgressMessage);
    };
    try {
        FInternal->ConvertPixelFormat(format, ConvertQuality, reduces ? step : DibProgressFunc(), MaskColor);
    } catch (...) {
        if (reduces)
            Progress(DibProgressStage::Ending, 100, FProgressMessage);
        throw;
    }
    if (reduces)
        Progress(DibProgressStage::Ending, 100, FProgressMessage);
    NotifyChanged();
}

void Dib::LoadFromStream(QIODevice& stream)
{
    Rebuild([&](DibData& dib) { dib.LoadFromStream(stream); });
}

void Dib::SaveToStream(QIODevice& stream) const
{
    const std::vector<uint8_t> out = WriteBmp(FInternal->Image);
    if (stream.write(reinterpret_cast<const char*>(out.data()), qint64(out.size())) != qint64(out.size()))
        throw InvalidGraphic("TPxDIB.SaveToStream: Write Error");
}

void Dib::LoadFromClipboardFormat(int format, const QByteArray& data, const DibPalette& palette)
{
    (void)palette;
    // AssignFromClipboard passes empty data when it found nothing usable; that ends here, before
    // the picture is touched.
    if (format != kCfDib || data.isEmpty())
        throw InvalidGraphic("TPxDIB.LoadFromClipboardFormat: Invalid Clipboard Format or No Data");
    Rebuild([&](DibData& dib) { dib.LoadFromClipboardFormat(data); });
}

void Dib::SaveToClipboardFormat(int& format, QByteArray& data, DibPalette& palette) const
{
    format = kCfDib;
    palette.reset();
    try {
        const std::vector<uint8_t> block = WritePackedDib(FInternal->Image);
        data = QByteArray(reinterpret_cast<const char*>(block.data()), qsizetype(block.size()));
    } catch (const std::bad_alloc&) {
        throw ImageOutOfMemory("TPxInternalDIB.SaveToClipboardFormat: Out Of Memory");
    }
}

QByteArray Dib::ClipboardDataFromImage(const QImage& image) const
{
    if (image.isNull())
        return QByteArray();
    const std::vector<uint8_t> block = WritePackedDib(DibFromQImage(image, UseFileMapping));
    return QByteArray(reinterpret_cast<const char*>(block.data()), qsizetype(block.size()));
}

void Dib::Draw(QPainter& painter, const QRect& rect) const
{
    if (!FInternal)
        return;
    if (DrawMode == 0) {
        const bool smooth = painter.testRenderHint(QPainter::SmoothPixmapTransform);
        // Stretching repeats whole pixels instead of blending them; the caller's hint is put back
        // afterwards.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(rect, ToImage());
        painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
        return;
    }
    if (rect.isEmpty())
        return;
    // Through a fixed palette: draw stretched into an image of the target
    // size, dither that and put it 1:1.
    Dib temp;
    const DibImage& own = FInternal->Image;
    // No UniqueDIB is needed, as temp is new and shares its data with nobody.
    temp.MutableInternal()->CreateDIB(rect.width(), rect.height(),
                                      own.header.biBitCount == 24 ? 0 : 1 << own.header.biBitCount,
                                      own.header.biBitCount);
    temp.MutableInternal()->Image.colors = own.colors;
    temp.MutableInternal()->Image.header.biClrUsed = std::min<uint32_t>(own.header.biClrUsed, 256);
    auto* self = const_cast<Dib*>(this);
    const uint8_t mode = DrawMode;
    // Mode 0 sends the nested Draw into the direct branch; with the old mode left on it would call
    // itself without end.
    self->DrawMode = 0;
    try {
        {
            // The inner block ends the canvas, whose destructor writes the painted pixels into
            // temp; SetPixelFormat must not run before that.
            DibCanvas canvas(&temp);
            Draw(*canvas.Handle(), QRect(0, 0, rect.width(), rect.height()));
        }
        self->DrawMode = mode;
    } catch (...) {
        self->DrawMode = mode;
        throw;
    }
    temp.SetPixelFormat(mode == 1 ? pfHalftone : pfMonochrome);
    painter.drawImage(rect.topLeft(), temp.ToImage());
}

// ---------------------------------------------------------------------------
// DibCanvas

DibCanvas::DibCanvas(Dib* dib) : FDIB(dib)
{
    if (!dib || !dib->Internal() || !dib->Internal()->UseFileMapping)
        throw DibCanvasFailed("TPxDIBCanvas.Create: Cannot Create Canvas");
    const uint32_t compression = dib->Internal()->Image.header.biCompression;
    // Run-length data has no fixed place for a pixel, so WriteBack could not store into it.
    if (compression != kBiRgb)
        throw ImageOutOfResources("TPxDIBCanvas.Create: Cannot Create Memory DC");
    // Detached first, so that painting does not show in pictures that shared the data.
    dib->UniqueDIB();
    const uint8_t mode = dib->DrawMode;
    dib->DrawMode = 0;
    FSurface = dib->ToImage().convertToFormat(QImage::Format_RGB32);
    dib->DrawMode = mode;
    if (FSurface.isNull())
        throw ImageOutOfResources("TPxDIBCanvas.Create: Cannot Create Memory DC");
    // Taken before the painter opens, so it keeps the old pixels for WriteBack to compare with.
    FBefore = FSurface;
    FPainter = std::make_unique<QPainter>(&FSurface);
}

// The painter must be finished before its surface is read, and listeners are told only once the
// DIB holds the result. The Dib has to outlive the canvas.
DibCanvas::~DibCanvas()
{
    FPainter->end();
    FPainter.reset();
    WriteBack();
    FDIB->NotifyChanged();
}

// Size and depth are read from the DIB again, so the picture must not be resized or converted
// while a canvas is open on it.
void DibCanvas::WriteBack()
{
    DibImage& img = FDIB->MutableInternal()->Image;
    const int w = img.width(), h = img.absHeight(), bc = img.header.biBitCount;
    const size_t rb = img.rowBytes();
    // Palette images take the nearest colour of their table.
    const int entries =
        bc == 24 ? 0 : (img.header.biClrUsed ? int(std::min<uint32_t>(img.header.biClrUsed, 1u << bc)) : 1 << bc);
    // Remembers each answer, so the table is searched once per distinct colour.
    QHash<QRgb, int> nearest;
    auto indexOf = [&](QRgb c) {
        auto it = nearest.constFind(c);
        if (it != nearest.constEnd())
            return *it;
        int best = 0, bestDist = INT32_MAX;
        for (int i = 0; i < entries; ++i) {
            const RgbQuad& q = img.colors[size_t(i)];
            const int dr = q.rgbRed - qRed(c), dg = q.rgbGreen - qGreen(c), db = q.rgbBlue - qBlue(c);
            const int dist = dr * dr + dg * dg + db * db;
            // The strict comparison gives ties to the lower index. The distance is at most 3 * 255
            // * 255 = 195075, well within int.
            if (dist < bestDist) {
                bestDist = dist;
                best = i;
            }
        }
        nearest.insert(c, best);
        return best;
    };
    for (int y = 0; y < h; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(FSurface.constScanLine(y));
        const QRgb* before = reinterpret_cast<const QRgb*>(FBefore.constScanLine(y));
        uint8_t* row = img.bits.data() + size_t(img.storageRow(y)) * rb;
        for (int x = 0; x < w; ++x) {
            const QRgb c = line[x];
            // Shared colours of a table must keep their index.
            if (c == before[x])
                continue;
            if (bc == 24) {
                row[3 * x] = uint8_t(qBlue(c));
                row[3 * x + 1] = uint8_t(qGreen(c));
                row[3 * x + 2] = uint8_t(qRed(c));
            } else if (bc == 8) {
                row[x] = uint8_t(indexOf(c));
            } else if (bc == 4) {
                const int v = indexOf(c);
                // Changes one half of the byte and keeps the neighbour: x = 5 sets the low half of
                // row[2], x = 4 the high half.
                row[x >> 1] = (x & 1) ? uint8_t((row[x >> 1] & 0xF0) | v) : uint8_t((row[x >> 1] & 0x0F) | (v << 4));
            } else {
                // x = 10 is bit 0x80 >> 2 = 0x20 of row[1].
                const uint8_t bit = uint8_t(0x80 >> (x & 7));
                row[x >> 3] = indexOf(c) ? (row[x >> 3] | bit) : (row[x >> 3] & ~bit);
            }
        }
    }
    FDIB->MutableInternal()->Changed = true;
}
