// The DIB picture classes: sharing, size and format changes, Qt images,
// drawing, the canvas and the clipboard.
#include "ImageTestTools.h"

#include "image/Dib.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPainter>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

using namespace imagetest;

using imagetest::expectThrow;

namespace {

// A 24-bit picture of four coloured quarters, as a QImage.
QImage quarters(int w = 20, int h = 10)
{
    // The halves are integer divisions: at 13 by 5 the left side has 6 columns and the right 7,
    // the top 2 rows and the bottom 3. Four colours fit a 4-bit table without loss, and 250
    // instead of 255 shows up a near-white that was rounded to white.
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y,
                         x < w / 2 ? (y < h / 2 ? qRgb(255, 0, 0) : qRgb(0, 255, 0))
                                   : (y < h / 2 ? qRgb(0, 0, 255) : qRgb(250, 250, 250)));
    return img;
}

// QImage::pixel looks up palette entries itself, so images of different formats can be compared.
// The mask drops the alpha byte, which does not count here.
bool samePixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if ((a.pixel(x, y) & 0xFFFFFF) != (b.pixel(x, y) & 0xFFFFFF))
                return false;
    return true;
}

} // namespace

// Later tests lean on these defaults: a width of 1 is how they recognise a picture that was reset,
// and the palette case of the canvas test starts from the 8-bit format.
TEST(DibTest, NewPictureIsOneByOneEightBit)
{
    Dib dib;
    EXPECT_EQ(dib.GetWidth(), 1);
    EXPECT_EQ(dib.GetHeight(), 1);
    EXPECT_EQ(dib.BitCount(), 8);
    EXPECT_EQ(dib.PixelFormat(), pf8Bit);
    EXPECT_FALSE(dib.GetEmpty());
    EXPECT_EQ(dib.GetClipboardFormat(), 8);
    EXPECT_EQ(dib.MaskColor, 0xFFFFFFu);
    EXPECT_EQ(dib.ConvertQuality, 0);
    EXPECT_EQ(dib.DrawMode, 0);
}

TEST(DibTest, AssignSharesAndTheFirstChangeCopies)
{
    Dib a, b;
    a.Assign(quarters());
    a.SetPixelFormat(pf8Bit);
    a.DrawMode = 2;
    b.Assign(&a);
    // Sharing is checked by address: both pictures point to one data object, and its count tells
    // how many hold it.
    EXPECT_EQ(a.Internal(), b.Internal());
    EXPECT_EQ(a.Internal()->RefCount, 2);
    EXPECT_EQ(b.DrawMode, 2);
    const QImage before = a.ToImage();
    auto grey = std::make_shared<const QList<QRgb>>(QList<QRgb>{qRgb(1, 2, 3), qRgb(4, 5, 6)});
    // The palette belongs to the shared data, so b must get its own copy before the change, or a
    // would change colour too.
    b.SetPalette(grey);
    EXPECT_NE(a.Internal(), b.Internal());
    EXPECT_EQ(a.Internal()->RefCount, 1);
    EXPECT_TRUE(samePixels(a.ToImage(), before));
    EXPECT_EQ(b.Internal()->Image.header.biClrUsed, 2u);
    // In draw modes 1 and 2 GetPalette can answer with the palette used for drawing, and b took
    // over mode 2 from a. Mode 0 brings back the picture's own.
    b.DrawMode = 0;
    // This compares shared pointers: the very list that was set is returned, not an equal one.
    EXPECT_EQ(b.GetPalette(), grey);
    // An empty palette is refused, none clears the colours used.
    expectThrow<DibInvalidPalette>([&] { b.SetPalette(std::make_shared<const QList<QRgb>>()); },
                                   "TPxDIB.SetPalette: Invalid Palette");
    b.SetPalette(nullptr);
    EXPECT_EQ(b.GetPalette(), nullptr);
    // Assign of nothing gives a new default picture.
    b.Assign(static_cast<const Graphic*>(nullptr));
    // The reset reaches only b; a keeps its width of 20.
    EXPECT_EQ(b.GetWidth(), 1);
    EXPECT_EQ(a.GetWidth(), 20);
}

TEST(DibTest, SizeAndBitCountMakeNewBlankPictures)
{
    Dib dib;
    QSignalSpy changed(&dib, &Graphic::changed);
    dib.SetWidth(30);
    // The sign is the row order, not part of the size: GetHeight gives 12 while the header keeps
    // -12 for rows stored from the top down.
    dib.SetHeight(-12);
    EXPECT_EQ(dib.GetWidth(), 30);
    EXPECT_EQ(dib.GetHeight(), 12);
    EXPECT_EQ(dib.Internal()->Image.header.biHeight, -12);
    EXPECT_EQ(changed.count(), 2);
    // Changing the depth keeps the size and row order and gives a full table of 1 << 4 = 16
    // colours. At 24 bits there is no table, hence 0 colours and no palette.
    dib.SetBitCount(4);
    EXPECT_EQ(dib.PixelFormat(), pf4Bit);
    EXPECT_EQ(dib.Internal()->Image.header.biClrUsed, 16u);
    EXPECT_EQ(dib.Internal()->Image.header.biHeight, -12);
    dib.SetBitCount(24);
    EXPECT_EQ(dib.Internal()->Image.header.biClrUsed, 0u);
    EXPECT_EQ(dib.GetPalette(), nullptr);
    expectThrow<DibInvalidParameter>([&] { dib.SetWidth(0); }, "TPxDIB.SetWidth: Invalid Width");
    expectThrow<DibInvalidParameter>([&] { dib.SetHeight(0); }, "TPxDIB.SetWidth: Invalid Height");
    expectThrow<DibInvalidParameter>([&] { dib.SetBitCount(16); }, "TPxDIB.SetBitCount: Invalid BitCount");
    // 257 is one more than an 8-bit index can tell apart. Size and depth are valid, so this value
    // alone has to cause the refusal.
    expectThrow<DibInvalidParameter>([&] { DibData(true).CreateDIB(1, 1, 257, 8); },
                                     "TPxInternalDIB.CreateDIB: Invalid Parameters");
    // The refused calls above must leave the picture untouched.
    EXPECT_EQ(dib.GetWidth(), 30);
}

TEST(DibTest, QtImagesInAndOut)
{
    const QImage src = quarters();
    // Formats with direct colour all become 24 bits, whether they had 16 or 32; indexed ones keep
    // their depth.
    const struct {
        QImage::Format format;
        int bits;
    } cases[] = {{QImage::Format_RGB16, 24},  {QImage::Format_ARGB32, 24},  {QImage::Format_RGB32, 24},
                 {QImage::Format_RGB888, 24}, {QImage::Format_Indexed8, 8}, {QImage::Format_Mono, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        // The results are compared with this image and not with src, because going to RGB16 or
        // Mono may already change colours.
        const QImage in = src.convertToFormat(c.format);
        Dib dib;
        dib.Assign(in);
        EXPECT_EQ(dib.BitCount(), c.bits);
        // A positive height means the rows are stored from the bottom up.
        EXPECT_GT(dib.Internal()->Image.header.biHeight, 0);
        EXPECT_EQ(dib.Internal()->Image.header.biXPelsPerMeter, in.dotsPerMeterX());
        if (c.bits <= 8) {
            // The table is full size, 256 or 2 entries, however few colours the image uses.
            EXPECT_EQ(dib.Internal()->Image.header.biClrUsed, 1u << c.bits);
        }
        QImage out;
        dib.AssignTo(out);
        EXPECT_TRUE(samePixels(out, in.convertToFormat(QImage::Format_RGB32)));
    }
    // 4 bits come out as an indexed image of 16 colours.
    Dib dib;
    dib.Assign(src.convertToFormat(QImage::Format_Indexed8));
    dib.SetPixelFormat(pf4BitRLE);
    QImage out;
    dib.AssignTo(out);
    // QImage has no 4-bit format, so the pixels are widened to one index per byte.
    EXPECT_EQ(out.format(), QImage::Format_Indexed8);
    EXPECT_TRUE(samePixels(out, src));
}

TEST(DibTest, PixelFormatReportsProgressAndChange)
{
    Dib dib;
    dib.Assign(quarters());
    // The spies are attached after Assign, so they see only the signals of the conversions.
    QSignalSpy progress(&dib, &Graphic::progress);
    QSignalSpy changed(&dib, &Graphic::changed);
    dib.SetPixelFormat(pf8BitRLE);
    EXPECT_EQ(dib.PixelFormat(), pf8BitRLE);
    ASSERT_GE(progress.count(), 2);
    EXPECT_EQ(progress.first().at(0).value<DibProgressStage>(), DibProgressStage::Starting);
    // The arguments of the signal are the stage, the percentage and the text.
    EXPECT_EQ(progress.first().at(2).toString(), "PixelFormat 24Bit -> 8BitRLE");
    EXPECT_EQ(progress.last().at(0).value<DibProgressStage>(), DibProgressStage::Ending);
    EXPECT_EQ(progress.last().at(1).toInt(), 100);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(samePixels(dib.ToImage(), quarters()));
    // Widening is no reduction: no progress.
    progress.clear();
    dib.SetPixelFormat(pf24Bit);
    EXPECT_EQ(progress.count(), 0);
    // A failed conversion ends the progress and leaves the picture.
    Dib noise;
    QImage n(64, 64, QImage::Format_Indexed8);
    n.setColorCount(256);
    for (int i = 0; i < 256; ++i)
        n.setColor(i, qRgb(i, 255 - i, i / 2));
    // Neighbours in a row differ by 7919 % 251 = 138, so a row runs 0, 138, 25, 163 and repeats no
    // index within its 64 pixels. RLE finds no runs to shorten, and the conversion has to give up.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            n.setPixel(x, y, uint((x * 7919 + y * 104729) % 251));
    noise.Assign(n);
    QSignalSpy np(&noise, &Graphic::progress);
    EXPECT_THROW(noise.SetPixelFormat(pf8BitRLE), DibCompressionFailed);
    EXPECT_EQ(noise.PixelFormat(), pf8Bit);
    // Emptied so that first() below belongs to the second attempt.
    np.clear();
    EXPECT_THROW(noise.SetPixelFormat(pf4BitRLE), DibCompressionFailed);
    ASSERT_GE(np.count(), 2);
    // The text still names 8Bit as the source, which also shows that the first failure did not
    // change the format.
    EXPECT_EQ(np.first().at(2).toString(), "PixelFormat 8Bit -> 4BitRLE");
    // The Ending stage is sent even though the call throws, so a progress display can always be
    // closed.
    EXPECT_EQ(np.last().at(0).value<DibProgressStage>(), DibProgressStage::Ending);
}

TEST(DibTest, StreamsAndFiles)
{
    QTemporaryDir dir;
    Dib a;
    a.Assign(quarters(13, 5));
    a.SetPixelFormat(pf4Bit);
    const QString file = dir.filePath("q.bmp");
    a.SaveToFile(file);
    Dib b;
    b.LoadFromFile(file);
    EXPECT_EQ(b.PixelFormat(), pf4Bit);
    EXPECT_TRUE(samePixels(b.ToImage(), quarters(13, 5)));
    // Only this comparison needs the outside tools; the rest of the test runs without them.
    if (haveTools()) {
        EXPECT_EQ(imageMagickPixels(file), pixelsOf(b.Internal()->Image));
    }

    // Two pictures in one stream are read one after the other.
    QBuffer buf;
    buf.open(QIODevice::ReadWrite);
    a.SaveToStream(buf);
    Dib c;
    c.Assign(quarters(7, 3));
    c.SaveToStream(buf);
    // QBuffer has one position for reading and writing, so it must go back to the start before the
    // first load.
    buf.seek(0);
    Dib r;
    // Loading must stop exactly behind the first picture, since the next call starts where this
    // one ended.
    r.LoadFromStream(buf);
    EXPECT_EQ(r.GetWidth(), 13);
    r.LoadFromStream(buf);
    EXPECT_EQ(r.GetWidth(), 7);
    // A broken stream leaves the picture as it was.
    QBuffer bad;
    // The length is given because the data contains zero bytes. Ten bytes are fewer than the 14 of
    // a BMP file header.
    bad.setData("BM\x10\0\0\0\0\0\0\0", 10);
    bad.open(QIODevice::ReadOnly);
    EXPECT_THROW(r.LoadFromStream(bad), DibError);
    EXPECT_EQ(r.GetWidth(), 7);
    EXPECT_THROW(r.LoadFromFile(dir.filePath("missing.bmp")), ImageError);

    // A pipe cannot seek back: each picture takes only its own bytes.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    QFile out, in;
    // AutoCloseHandle hands the descriptor over to the QFile, so it must not be closed again by
    // hand.
    ASSERT_TRUE(out.open(fds[1], QIODevice::WriteOnly, QFileDevice::AutoCloseHandle));
    ASSERT_TRUE(in.open(fds[0], QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
    // Makes sure that the loads below really work on a device that cannot seek.
    ASSERT_TRUE(in.isSequential());
    // Both pictures are written before anything is read, on the same thread. That works because
    // they are only a few hundred bytes; pictures larger than the pipe's buffer would block here
    // forever.
    a.SaveToStream(out);
    c.SaveToStream(out);
    // With the writing end closed, the third load meets the end of the data and throws; with it
    // open, that read could wait forever.
    out.close();
    r.LoadFromStream(in);
    EXPECT_EQ(r.GetWidth(), 13);
    EXPECT_TRUE(samePixels(r.ToImage(), quarters(13, 5)));
    r.LoadFromStream(in);
    EXPECT_EQ(r.GetWidth(), 7);
    EXPECT_TRUE(samePixels(r.ToImage(), quarters(7, 3)));
    EXPECT_THROW(r.LoadFromStream(in), DibError);
}

TEST(DibTest, ClipboardRoundTrip)
{
    QClipboard* clip = QGuiApplication::clipboard();
    ASSERT_NE(clip, nullptr);
    Dib a;
    a.Assign(quarters());
    a.SetPixelFormat(pf8Bit);
    a.CopyToClipboard(clip);
    // The copy is also offered as an ordinary image, so that programs which know nothing of DIBs
    // can paste it.
    ASSERT_TRUE(clip->mimeData()->hasImage());
    EXPECT_TRUE(samePixels(clip->image(), quarters()));
    Dib b;
    b.AssignFromClipboard(clip);
    // The depth survives the round trip, while the plain 32-bit image set below comes back as 24
    // bits.
    EXPECT_EQ(b.PixelFormat(), pf8Bit);
    EXPECT_TRUE(samePixels(b.ToImage(), quarters()));
    // A picture another program put there as an image.
    clip->setImage(quarters(6, 4));
    b.AssignFromClipboard(clip);
    EXPECT_EQ(b.BitCount(), 24);
    EXPECT_TRUE(samePixels(b.ToImage(), quarters(6, 4)));
    // The clipboard takes ownership of the QMimeData, which is empty and so offers no picture at
    // all.
    clip->setMimeData(new QMimeData);
    expectThrow<InvalidGraphic>([&] { b.AssignFromClipboard(clip); },
                                "TPxDIB.LoadFromClipboardFormat: Invalid Clipboard Format or No Data");
    // Format 2 is refused whatever the data; a picture reports 8 as its own clipboard format.
    expectThrow<InvalidGraphic>([&] { b.LoadFromClipboardFormat(2, QByteArray("x"), nullptr); },
                                "TPxDIB.LoadFromClipboardFormat: Invalid Clipboard Format or No Data");
    // Both refusals leave the last picture pasted, 6 pixels wide, in place.
    EXPECT_EQ(b.GetWidth(), 6);
}

TEST(DibTest, CanvasPaintsIntoTheBits)
{
    const bool saved = DibUseFileMapping;
    // The global switch counts at the moment a picture is constructed. It is put back at once, so
    // that the pictures made later in this test get the usual storage.
    DibUseFileMapping = false;
    Dib onHeap;
    DibUseFileMapping = saved;
    expectThrow<DibCanvasFailed>([&] { DibCanvas c(&onHeap); }, "TPxDIBCanvas.Create: Cannot Create Canvas");
    expectThrow<DibCanvasFailed>([&] { DibCanvas c(nullptr); }, "TPxDIBCanvas.Create: Cannot Create Canvas");
    // New image data of that picture stays on the heap.
    onHeap.Assign(quarters());
    onHeap.SetWidth(5);
    // The cast selects the overload that takes a Graphic pointer.
    onHeap.Assign(static_cast<const Graphic*>(nullptr));
    // The choice stays with the picture: neither new data nor the restored global switch moves it
    // off the heap.
    EXPECT_FALSE(onHeap.Internal()->UseFileMapping);
    expectThrow<DibCanvasFailed>([&] { DibCanvas c(&onHeap); }, "TPxDIBCanvas.Create: Cannot Create Canvas");

    // Pixels left alone keep their index, also where the table repeats
    // a colour.
    Dib twins;
    twins.SetWidth(4);
    twins.SetHeight(2);
    // Entries 0 and 1 are the same colour, so a search by colour alone could not tell which of
    // them a pixel had.
    twins.SetPalette(std::make_shared<const QList<QRgb>>(QList<QRgb>{qRgb(9, 9, 9), qRgb(9, 9, 9), qRgb(200, 0, 0)}));
    std::fill(twins.MutableInternal()->Image.bits.begin(), twins.MutableInternal()->Image.bits.end(), uint8_t(1));
    {
        // The canvas lives in its own block because the painted pixels are looked at only after it
        // has been destroyed.
        DibCanvas canvas(&twins);
        canvas.Handle()->fillRect(QRect(0, 0, 1, 1), QColor(200, 0, 0));
    }
    const DibImage& t = twins.Internal()->Image;
    EXPECT_EQ(DibPixelIndex(t, 0, t.storageRow(0)), 2);
    // Turning every pixel back into an index by its colour could give 0 here; the untouched pixel
    // must still hold 1.
    EXPECT_EQ(DibPixelIndex(t, 1, t.storageRow(0)), 1);
    EXPECT_EQ(DibPixelIndex(t, 3, t.storageRow(1)), 1);

    for (int bits : {24, 8, 4, 1}) {
        SCOPED_TRACE(bits);
        Dib dib, shared;
        dib.Assign(quarters());
        if (bits != 24)
            dib.SetPixelFormat(bits == 8 ? pf8Bit : bits == 4 ? pf4Bit : pf1Bit);
        shared.Assign(&dib);
        const QImage before = dib.ToImage();
        QSignalSpy changed(&dib, &Graphic::changed);
        {
            DibCanvas canvas(&dib);
            // Blue is one of the four colours of the picture, so 24, 8 and 4 bits can hold it
            // exactly. One bit has only two colours, so white is painted there.
            const QRgb colour = bits == 1 ? qRgb(255, 255, 255) : qRgb(0, 0, 255);
            canvas.Handle()->fillRect(QRect(0, 0, 4, 4), QColor(colour));
        }
        // One signal for the whole life of the canvas, not one for each drawing call.
        EXPECT_EQ(changed.count(), 1);
        const QImage after = dib.ToImage();
        EXPECT_EQ(after.pixel(1, 1) & 0xFFFFFF, bits == 1 ? 0xFFFFFFu : 0x0000FFu);
        // This pixel lies outside the 4 by 4 square and must not change.
        EXPECT_EQ(after.pixel(15, 8), before.pixel(15, 8));
        // The picture it shared stays as it was.
        EXPECT_TRUE(samePixels(shared.ToImage(), before));
    }
}

TEST(DibTest, DrawsDirectHalftoneAndMonochrome)
{
    Dib dib;
    dib.Assign(quarters(8, 4));
    QImage target(40, 20, QImage::Format_RGB32);
    target.fill(Qt::black);
    {
        QPainter p(&target);
        // The 8 by 4 picture is stretched to twice its size, so (15, 7) is the last pixel of the
        // lower right quarter and (20, 10) lies outside.
        dib.Draw(p, QRect(0, 0, 16, 8));
    }
    EXPECT_EQ(target.pixel(1, 1) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(target.pixel(15, 7) & 0xFFFFFF, 0xFAFAFAu);
    EXPECT_EQ(target.pixel(20, 10) & 0xFFFFFF, 0u);

    for (uint8_t mode : {uint8_t(1), uint8_t(2)}) {
        SCOPED_TRACE(int(mode));
        dib.DrawMode = mode;
        QImage out(40, 20, QImage::Format_RGB32);
        out.fill(qRgb(1, 2, 3));
        {
            QPainter p(&out);
            dib.Draw(p, QRect(4, 2, 32, 16));
        }
        EXPECT_EQ(dib.DrawMode, mode);
        // In these modes a 24-bit picture, which has no table of its own, still answers with the
        // palette it is drawn with: 215 colours for mode 1, two for mode 2.
        const DibPalette pal = dib.GetPalette();
        ASSERT_NE(pal, nullptr);
        EXPECT_EQ(pal->size(), mode == 1 ? 215 : 2);
        const QSet<QRgb> allowed(pal->begin(), pal->end());
        // The target rectangle starts at (4, 2) and measures 32 by 16, so it ends before x = 36
        // and y = 18. Each pixel in it must be a palette colour, which rules out blended colours
        // from the scaling.
        for (int y = 2; y < 18; ++y)
            for (int x = 4; x < 36; ++x)
                ASSERT_TRUE(allowed.contains(out.pixel(x, y))) << x << "," << y;
        EXPECT_EQ(out.pixel(0, 0), qRgb(1, 2, 3));
        if (mode == 1) {
            // The scale is 4, so x = 5 falls in source column 0, which is red, and x = 25 in
            // column (25 - 4) / 4 = 5, which is blue. Both must come out pure, without a dither
            // pattern.
            EXPECT_EQ(out.pixel(5, 3), qRgb(255, 0, 0));
            EXPECT_EQ(out.pixel(25, 3), qRgb(0, 0, 255));
        }
    }
}
