// CAT codecs: conversions, mode tables, and each family's reply parsing.
#include "rig/RigCodecs.h"

#include "rig/rig_bytes.h"

#include <gtest/gtest.h>

using namespace nubrix;

namespace {

// Flattens the events into one line, so a table row can check kind, order and count with a single
// string compare. Each event ends in a space, which is why the expected strings do too, and no
// events give an empty string.
std::string describe(const RigEvents& ev)
{
    std::string s;
    for (const auto& e : ev) {
        switch (e.kind) {
        case RigEvent::Freq: s += "F:" + e.text; break;
        case RigEvent::Mode:
            // A filter of 0 means none was reported and is left out, so "M:3/2" is mode 3 with
            // filter 2 and "M:3" is mode 3 alone.
            s += "M:" + std::to_string(e.code) + (e.filter ? "/" + std::to_string(e.filter) : "");
            break;
        // The code is a character, not a small number: the Kenwood rows expect '0' or '1', the JST
        // rows 'A' or 'B'.
        case RigEvent::Vfo: s += std::string("V:") + static_cast<char>(e.code); break;
        case RigEvent::Answer: s += "A:" + e.text; break;
        }
        // A negative source means the reply carried no address. CI-V events print theirs in
        // decimal, so rig 0x94 shows as @148.
        if (e.source >= 0)
            s += "@" + std::to_string(e.source);
        s += ' ';
    }
    return s;
}

} // namespace

TEST(RigConversions, BcdBothWays)
{
    EXPECT_EQ(*BcdToDigits(0x14), (std::array<char, 2>{'1', '4'}));
    EXPECT_EQ(*BcdToDigits(0x99), (std::array<char, 2>{'9', '9'}));
    // Either half of the byte being above 9 is enough to refuse it: the high half in 0xA0, the low
    // half in 0x1A.
    EXPECT_FALSE(BcdToDigits(0xA0));
    EXPECT_FALSE(BcdToDigits(0x1A));
    EXPECT_EQ(DigitsToBcd('7', '4'), 0x74);
    // A character that is no digit counts as 0 rather than failing.
    EXPECT_EQ(DigitsToBcd('x', '4'), 0x04);
}

TEST(RigConversions, FormatRigFrequencyTable)
{
    struct Case {
        const char* in;
        int flags, offset, digits;
        const char* out;
    };
    // Flag 0x01 cuts to three decimals, 0x08 rounds to three, and 0x10 cuts to four. Rounding
    // carries into the MHz (14.9996 gives 15.000) and pads (7.1 gives 7.100), while cutting leaves
    // short input as it is. The offset is added in whole MHz: 28.150 with 116 gives 144.150. The
    // last number limits the length of the text, point included, so 1296.1234 needs 9.
    const Case cases[] = {
        {"14.074999", 0x01, 0, 7, "14.074"},
        {"14.074999", 0x08, 0, 7, "14.075"},
        {"14.074999", 0x10, 0, 7, "14.0749"},
        {"28.150000", 0x01, 116, 7, "144.150"},
        {"14.9996", 0x08, 0, 7, "15.000"},
        {"14.9994", 0x08, 0, 7, "14.999"},
        {"7.1", 0x08, 0, 7, "7.100"},
        {"7.1", 0x01, 0, 7, "7.1"},
        {"1296.123456", 0x10, 0, 9, "1296.1234"},
        {"0.475000", 0x01, 0, 7, "0.475"},
        {"50", 0x01, 0, 7, "50"},
        {"28.150000", 0x10, 116, 10, "144.1500"}, // the offset result is cut to 8
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatRigFrequency(c.in, c.flags, c.offset, c.digits), c.out) << c.in << " " << c.flags;
}

TEST(RigConversions, FrequencyDigits)
{
    struct Case {
        const char* in;
        const char* ten;
    };
    // The result is the frequency in Hz as exactly ten digits: four for the MHz, padded on the
    // left, and six for the decimals, padded on the right. Decimals past the sixth are cut, not
    // rounded, so 14.0745678 ends in 567.
    const Case cases[] = {
        {"7.074", "0007074000"}, {"14.0745678", "0014074567"}, {"1296", "1296000000"},
        {"0.475", "0000475000"}, {"50.", "0050000000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RigFrequencyDigits(c.in).value_or("none"), c.ten) << c.in;
    // There must be one to four digits before the point; ".5" and "12345.0" fall on either side of
    // that.
    for (const char* bad : {"", ".5", "12345.0", "123456789012", "abc"})
        EXPECT_FALSE(RigFrequencyDigits(bad)) << bad;
}

TEST(RigModes, TablesAndSearch)
{
    // The third argument picks the column: 1 gives the emission designator, such as A1A, and 2 the
    // everyday name, such as DV. The last argument is the text the operator uses for FSK, and it
    // replaces the table's entry in either column, as the RTTY and F1B lines show.
    EXPECT_EQ(RigModeText(RigModeTable::Civ, 3, 1, "FSK"), "A1A");
    EXPECT_EQ(RigModeText(RigModeTable::Civ, 9, 2, "FSK"), "DV");
    EXPECT_EQ(RigModeText(RigModeTable::Civ, 4, 2, "RTTY"), "RTTY");
    EXPECT_EQ(RigModeText(RigModeTable::Kenwood, 14, 2, "FSK"), "C4FM");
    // A code inside the table can be blank: the FT-847 table runs to code 12 but has no mode 5.
    EXPECT_EQ(RigModeText(RigModeTable::Ft847, 5, 2, "FSK"), "");
    EXPECT_EQ(RigModeText(RigModeTable::Ft847, 10, 1, "FSK"), "F7W");
    EXPECT_EQ(RigModeText(RigModeTable::Jst245, 0, 1, "F1B"), "F1B");
    // The CI-V table has ten entries, codes 0 to 9, so code 10 is just past its end and gives an
    // empty text.
    EXPECT_EQ(RigModeText(RigModeTable::Civ, 10, 1, "FSK"), "");
    struct Count {
        RigModeTable t;
        int n;
    };
    for (auto c : {Count{RigModeTable::Civ, 10}, Count{RigModeTable::Kenwood, 15}, Count{RigModeTable::Ft847, 13},
                   Count{RigModeTable::Ft920Status, 7}, Count{RigModeTable::Ft1000mpStatus, 7},
                   Count{RigModeTable::YaesuSet, 12}, Count{RigModeTable::Jst245, 6}})
        EXPECT_EQ(RigModeCount(c.t), c.n);
    // The two numbers are the first and last code to search, both included, and the result is the
    // code itself. Either column can match: CW is a name, F2D a designator.
    EXPECT_EQ(FindRigMode(RigModeTable::Kenwood, 1, 14, "CW", "FSK"), 3);
    EXPECT_EQ(FindRigMode(RigModeTable::Kenwood, 1, 14, "F2D", "FSK"), 8);
    EXPECT_EQ(FindRigMode(RigModeTable::Civ, 0, 9, "RTTY", "RTTY"), 4);
    // An empty text must not match a blank table entry, so it gives -1 like an unknown mode.
    EXPECT_EQ(FindRigMode(RigModeTable::Civ, 0, 9, "", "FSK"), -1);
    EXPECT_EQ(FindRigMode(RigModeTable::Ft847, 0, 12, "XX", "FSK"), -1);
    // The FSK text is cut to 18 characters.
    EXPECT_EQ(RigFskText("12345678901234567890"), "123456789012345678");
}

TEST(CivCodec, FramesTable)
{
    struct Case {
        const char* what;
        // Each string goes in as one Feed call, so a row can split a frame at a chosen byte.
        std::vector<std::string> reads;
        const char* events;
    };
    // A frame is FE FE, receiver, sender, command, data, FD. Frequency data is BCD with the lowest
    // pair first: 00 40 07 14 00 is read backwards as 00 14 07 40 00, which is 0014074000 Hz or
    // 14.074000 MHz. Mode bytes are BCD as well, and 17 is mapped to table code 9.
    const Case cases[] = {
        {"frequency, 5 bytes",
         {bytes({0xFE, 0xFE, 0xE0, 0x94, 0x00, 0x00, 0x40, 0x07, 0x14, 0x00, 0xFD})},
         "F:14.074000@148 "},
        {"frequency, 6 bytes",
         {bytes({0xFE, 0xFE, 0xE0, 0x94, 0x03, 0x00, 0x00, 0x00, 0x96, 0x12, 0x00, 0xFD})},
         "F:1296.000000@148 "},
        {"frequency, 4 bytes gets its point",
         {bytes({0xFE, 0xFE, 0xE0, 0x04, 0x03, 0x00, 0x40, 0x07, 0x14, 0xFD})},
         "F:14.074000@4 "},
        {"frequency, 3 bytes dropped", {bytes({0xFE, 0xFE, 0xE0, 0x04, 0x03, 0x40, 0x07, 0x14, 0xFD})}, ""},
        {"below 1 MHz", {bytes({0xFE, 0xFE, 0xE0, 0x94, 0x00, 0x00, 0x50, 0x47, 0x00, 0x00, 0xFD})}, "F:0.475000@148 "},
        {"invalid BCD abandons the frame only",
         {bytes({0xFE, 0xFE, 0xE0, 0x94, 0x00, 0x00, 0xAA, 0x07, 0x14, 0x00, 0xFD, 0xFE, 0xFE, 0xE0, 0x94, 0x01, 0x05,
                 0xFD})},
         "M:5@148 "},
        {"mode with filter", {bytes({0xFE, 0xFE, 0xE0, 0x94, 0x04, 0x03, 0x02, 0xFD})}, "M:3/2@148 "},
        {"mode 17 is DV", {bytes({0xFE, 0xFE, 0xE0, 0x94, 0x04, 0x17, 0x01, 0xFD})}, "M:9@148 "},
        {"mode 0x10 ignored", {bytes({0xFE, 0xFE, 0xE0, 0x94, 0x04, 0x10, 0xFD})}, ""},
        {"filter ignored unless CW", {bytes({0xFE, 0xFE, 0xE0, 0x94, 0x04, 0x01, 0x02, 0xFD})}, "M:1@148 "},
        // A single-wire interface echoes our request before the reply.
        {"echo then reply",
         {bytes(
             {0xFE, 0xFE, 0x94, 0xE0, 0x03, 0xFD, 0xFE, 0xFE, 0xE0, 0x94, 0x03, 0x00, 0x40, 0x07, 0x14, 0x00, 0xFD})},
         "F:14.074000@148 "},
        {"OK answer then transceive",
         {bytes(
             {0xFE, 0xFE, 0xE0, 0x94, 0xFB, 0xFD, 0xFE, 0xFE, 0x00, 0x94, 0x00, 0x00, 0x00, 0x05, 0x07, 0x00, 0xFD})},
         "F:7.050000@148 "},
        {"split over reads",
         {bytes({0xFE, 0xFE, 0xE0, 0x94, 0x00, 0x00}), bytes({0x40, 0x07, 0x14, 0x00, 0xFD})},
         "F:14.074000@148 "},
        {"split inside the preamble", {bytes({0xFE}), bytes({0xFE, 0xE0, 0x94, 0x04, 0x05, 0xFD})}, "M:5@148 "},
        {"collision code discards the partial frame",
         {bytes({0xFE, 0xFE, 0xE0, 0x94, 0x00, 0x00}), bytes({0xFC, 0xFC, 0xFC, 0xFC}),
          bytes({0x40, 0x07, 0x14, 0x00, 0xFD})},
         ""},
        {"a frame cut short by a new preamble",
         {bytes({0xFE, 0xFE, 0xE0, 0x94, 0x00, 0x00, 0xFE, 0xFE, 0xE0, 0x94, 0x04, 0x03, 0xFD})},
         "M:3@148 "},
        {"garbage before a frame", {bytes({0x12, 0x34, 0xFD, 0xFE, 0xFE, 0xE0, 0x94, 0x04, 0x02, 0xFD})}, "M:2@148 "},
    };
    for (const auto& c : cases) {
        // A new codec for each row, since some rows leave bytes of an unfinished frame behind.
        CivCodec codec;
        RigEvents all;
        for (const auto& r : c.reads) {
            auto ev = codec.Feed(r);
            all.insert(all.end(), ev.begin(), ev.end());
        }
        EXPECT_EQ(describe(all), c.events) << c.what;
    }
}

TEST(CivCodec, OldFramesNeverComeBack)
{
    CivCodec codec;
    EXPECT_EQ(describe(codec.Feed(bytes({0xFE, 0xFE, 0xE0, 0x94, 0x00, 0x00, 0x40, 0x07, 0x14, 0x00, 0xFD}))),
              "F:14.074000@148 ");
    // A later read with only a mode reply gives that reply alone.
    EXPECT_EQ(describe(codec.Feed(bytes({0xFE, 0xFE, 0xE0, 0x94, 0x01, 0x03, 0xFD}))), "M:3@148 ");
    // A finished frame leaves the buffer completely, so it cannot be reported a second time by a
    // later Feed.
    EXPECT_EQ(codec.Pending(), 0u);
    // Bytes without FD never grow past one frame's room.
    codec.Feed(bytes({0xFE, 0xFE}) + std::string(300, '\x11'));
    // 302 bytes went in without an end byte.
    EXPECT_LT(codec.Pending(), 256u);
}

TEST(CivFrames, Builders)
{
    // Requests put the rig's address first and our own, E0, second. Replies have them the other
    // way round, which is how the codec can tell an echo of its own request from an answer.
    EXPECT_EQ(CivRead(0x94, 3), bytes({0xFE, 0xFE, 0x94, 0xE0, 0x03, 0xFD}));
    // The ten digits are packed in pairs and sent lowest pair first: 00 07 07 40 00 goes out as 00
    // 40 07 07 00.
    EXPECT_EQ(CivSetFrequency(0x94, "0007074000"),
              bytes({0xFE, 0xFE, 0x94, 0xE0, 0x05, 0x00, 0x40, 0x07, 0x07, 0x00, 0xFD}));
    EXPECT_EQ(CivSetMode(0x94, 3, 2), bytes({0xFE, 0xFE, 0x94, 0xE0, 0x06, 0x03, 0x02, 0xFD}));
    // The mode is the raw byte for the wire, 0x17 for DV, and not the table code 9. A filter of 0
    // leaves the filter byte out, which makes the frame one byte shorter.
    EXPECT_EQ(CivSetMode(0x94, 0x17, 0), bytes({0xFE, 0xFE, 0x94, 0xE0, 0x06, 0x17, 0xFD}));
    EXPECT_EQ(CivVfo(0x94, 0xB0), bytes({0xFE, 0xFE, 0x94, 0xE0, 0x07, 0xB0, 0xFD}));
    EXPECT_EQ(CivPtt(0x94, true), bytes({0xFE, 0xFE, 0x94, 0xE0, 0x1C, 0x00, 0x01, 0xFD}));
}

TEST(KenwoodCodec, RepliesTable)
{
    struct Case {
        const char* what;
        // The rig's FT-2000 flags: 0 is a plain Kenwood, 0x40 an FT-2000 read on VFO A, 0x20 one
        // read on VFO B.
        int ft;
        const char* reply;
        const char* events;
    };
    // FA and FB carry eleven digits in Hz and name the VFO. IF carries everything at once: in
    // "0000000000210000" the 2 is the mode and the 1 after it the VFO. The MD digit is
    // hexadecimal, so E is mode 14. An FT-2000 sends eight or nine digits, gives no VFO event, and
    // is heard only on the VFO its flag selects. A reply of the wrong length or with a letter
    // among its digits gives nothing at all.
    const Case cases[] = {
        {"FA", 0, "FA00007074000;", "V:0 F:7.074000 "},
        {"FB", 0, "FB00014074000;", "V:1 F:14.074000 "},
        {"MD", 0, "MD3;", "M:3 "},
        {"MD C4FM", 0, "MDE;", "M:14 "},
        {"IF", 0, "IF00014074000     +0000000000210000 ;", "M:2 V:1 F:14.074000 "},
        {"FA short", 0, "FA0000707;", ""},
        {"FA with a letter", 0, "FA000070X4000;", ""},
        {"IF short", 0, "IF00014074000;", ""},
        {"unknown code", 0, "PS1;", ""},
        {"FT-2000 FA 8 digits", 0x40, "FA07074000;", "F:7.074000 "},
        {"FT-2000 FA 9 digits", 0x40, "FA007074000;", "F:7.074000 "},
        {"FT-2000 FA short", 0x40, "FA7074000;", ""},
        {"FT-2000 B ignores FA", 0x20, "FA07074000;", ""},
        {"FT-2000 B FB", 0x20, "FB14074000;", "F:14.074000 "},
        {"FT-2000 MD0 for A", 0x40, "MD03;", "M:3 "},
        {"FT-2000 MD0 not for B", 0x20, "MD03;", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describe(ParseKenwoodReply(c.reply, c.ft)), c.events) << c.what;
    // Both widths give the same frequency text, so the width is reported apart from it, on the
    // event itself.
    EXPECT_TRUE(ParseKenwoodReply("FA007074000;", 0x40)[0].nineDigits);
    EXPECT_FALSE(ParseKenwoodReply("FA07074000;", 0x40)[0].nineDigits);
}

TEST(KenwoodCodec, CollectsRepliesAcrossReads)
{
    KenwoodCodec k;
    EXPECT_EQ(describe(k.Feed("FA0000707", 0)), "");
    // The first reply is completed from the earlier read, and the unfinished "FB" stays in the
    // buffer as the two pending bytes.
    EXPECT_EQ(describe(k.Feed("4000;MD3;FB", 0)), "V:0 F:7.074000 M:3 ");
    EXPECT_EQ(k.Pending(), 2u);
    k.Reset();
    EXPECT_EQ(describe(k.Feed("00014074000;", 0)), ""); // the half reply was dropped
    // A long run without ';' empties the buffer instead of letting it grow.
    k.Feed(std::string(481, '0'), 0);
    EXPECT_EQ(k.Pending(), 0u);
    // A reply cut short without its ';' runs into the next whole one.
    k.Reset();
    EXPECT_EQ(describe(k.Feed("FA000140", 0)), "");
    // The buffer now holds "FA000140IF0001...;" as one piece. The codec has to find the whole IF
    // reply inside it, or a single cut reply would cost the next good one too.
    EXPECT_EQ(describe(k.Feed("IF00014074000     +0000000000210000 ;", 0)), "M:2 V:1 F:14.074000 ");
    EXPECT_EQ(describe(k.Feed("FB0001407IF00007074000     +0000000000300000 ;", 0)), "M:3 V:0 F:7.074000 ");
}

TEST(YaesuCodec, FramesTable)
{
    struct Case {
        const char* what;
        YaesuRig rig;
        bool ext;
        std::string frame;
        const char* events;
    };
    // Bytes 1 to 4 are the frequency in Hz, high byte first: 0x006BF428 is 7074856. Byte 7 is the
    // mode.
    std::string ft920(28, '\0');
    ft920[1] = 0x00;
    ft920[2] = 0x6B;
    ft920[3] = static_cast<char>(0xF4);
    ft920[4] = 0x28;
    ft920[7] = 0x01; // 7074856 Hz, CW
    // Bytes 1 to 4 hold 0x01579A80, which is 22518400; times 10 and divided by 16 that is 14074000
    // Hz.
    std::string mp(16, '\0');
    mp[1] = 0x01;
    mp[2] = 0x57;
    mp[3] = static_cast<char>(0x9A);
    mp[4] = static_cast<char>(0x80);
    mp[7] = 0x0B; // x 10 / 16 = 14074000, AM (11 & 7 = 3)
    // 0x1579A800 shifted right by 8 is 0x1579A8, or 1407400, in steps of 10 Hz.
    std::string mpExt(16, '\0');
    mpExt[1] = 0x15;
    mpExt[2] = 0x79;
    mpExt[3] = static_cast<char>(0xA8);
    mpExt[4] = 0x00;
    mpExt[7] = 0x07; // >> 8 x 10 = 14074000, mode 7: none
    // The FT-847 sends BCD with the high pair first in steps of 10 Hz, so 00 70 74 00 is 7.07400
    // with five decimals. Its mode is taken without the top bits: 0x88 is mode 8. An unknown mode
    // still lets the frequency through, but bad BCD drops the whole frame, mode included.
    const Case cases[] = {
        {"FT-847 FM narrow", YaesuRig::Ft847, false, bytes({0x00, 0x70, 0x74, 0x00, 0x88}), "F:7.07400 M:8 "},
        {"FT-847 DIG", YaesuRig::Ft847, false, bytes({0x14, 0x40, 0x00, 0x00, 0x8A}), "F:144.00000 M:10 "},
        {"FT-847 mode 13", YaesuRig::Ft847, false, bytes({0x00, 0x70, 0x74, 0x00, 0x0D}), "F:7.07400 "},
        {"FT-847 bad BCD", YaesuRig::Ft847, false, bytes({0x00, 0x7A, 0x74, 0x00, 0x01}), ""},
        {"FT-920", YaesuRig::Ft920, false, ft920, "F:7.074856 M:1 "},
        {"FT-1000MP", YaesuRig::Ft1000mp, false, mp, "F:14.074000 M:3 "},
        {"FT-1000MP extended", YaesuRig::Ft1000mp, true, mpExt, "F:14.074000 "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describe(ParseYaesuReply(c.rig, c.frame, c.ext)), c.events) << c.what;
}

// FT-920 and FT-1000MP status: a collection that is not exactly one frame
// (a stray byte before the reply) gives nothing; a frame over two reads does.
TEST(YaesuCodec, StatusReadsHoldExactlyOneFrame)
{
    for (const YaesuRig rig : {YaesuRig::Ft920, YaesuRig::Ft1000mp}) {
        const std::size_t len = std::size_t(YaesuFrameLength(rig));
        std::string frame(len, '\0');
        frame[2] = 0x01; // 2560 x 10 Hz (x 10 / 16 for the FT-1000MP)
        const std::string good = describe(ParseYaesuReply(rig, frame, false));
        // Makes sure the reference is not empty; otherwise the comparisons with it further down
        // would prove nothing.
        ASSERT_FALSE(good.empty());
        YaesuCodec c(rig);
        EXPECT_EQ(describe(c.Feed("\x05" + frame, false)), "") << "noise in the same read";
        // The surplus is thrown away together with the frame. If one byte stayed behind, the
        // replies after it would all be read one place off.
        EXPECT_EQ(c.Pending(), 0u);
        // A lone byte is kept, as it could be the start of a frame. With the full frame in the
        // next read the buffer is one byte too long, and all of it is dropped.
        EXPECT_EQ(describe(c.Feed("\x05", false)), "");
        EXPECT_EQ(describe(c.Feed(frame, false)), "") << "noise in the read before";
        EXPECT_EQ(describe(c.Feed(frame + "\x05", false)), "") << "a byte after the frame";
        EXPECT_EQ(describe(c.Feed(frame.substr(0, 5), false)), "");
        EXPECT_EQ(describe(c.Feed(frame.substr(5), false)), good) << "over two reads";
        // A clean frame straight after the others shows that nothing was left in the buffer.
        EXPECT_EQ(describe(c.Feed(frame, false)), good);
    }
}

TEST(YaesuCodec, FixedFramesDropTheRestOfARead)
{
    YaesuCodec c(YaesuRig::Ft847);
    EXPECT_EQ(describe(c.Feed(bytes({0x00, 0x70}), false)), "");
    // The first five bytes across both reads make the frame, and 99 99 behind it is dropped. The
    // FT-847 codec thus accepts surplus bytes where the status rigs refuse the whole read.
    EXPECT_EQ(describe(c.Feed(bytes({0x74, 0x00, 0x02, 0x99, 0x99}), false)), "F:7.07400 M:2 ");
    EXPECT_EQ(c.Pending(), 0u);
    c.Feed(bytes({0x14}), false);
    // Without the reset the 14 would lead the next frame, and 14 00 70 74 00 would read as
    // 140.07074 MHz.
    c.Reset();
    EXPECT_EQ(describe(c.Feed(bytes({0x00, 0x70, 0x74, 0x00, 0x02}), false)), "F:7.07400 M:2 ");
    // Both rigs take steps of 10 Hz, so the last digit is dropped. The FT-847 wants the high pair
    // first, the FT-920 the low pair first, each followed by its own command byte.
    EXPECT_EQ(YaesuSetFrequency(YaesuRig::Ft847, "0007074000"), bytes({0x00, 0x70, 0x74, 0x00, 0x01}));
    EXPECT_EQ(YaesuSetFrequency(YaesuRig::Ft920, "0007074000"), bytes({0x00, 0x74, 0x70, 0x00, 0x0A}));
}

TEST(JstCodec, LinesTable)
{
    struct Case {
        const char* what;
        std::vector<std::string> reads;
        const char* events;
    };
    // A line is the mode digit, eight digits in Hz and the VFO letter: 207074000A is mode 2, 7.074
    // MHz, VFO A. The nine digits are counted back from the letter, so a prefix does no harm. A
    // damaged line still gives its VFO, then an Answer event with the text to send so that the rig
    // repeats its state. CR alone ends a line; an LF arriving later is an empty line and gives
    // nothing.
    const Case cases[] = {
        {"state line", {"207074000A\r\n"}, "V:A F:7.074000 M:2 "},
        {"VFO B, below 1 MHz", {"100475000B\r\n"}, "V:B F:.475000 M:1 "},
        {"prefix before the nine digits", {"L307074000A\r\n"}, "V:A F:7.074000 M:3 "},
        {"mode digit 7 not a mode", {"714074000A\r\n"}, "V:A F:14.074000 "},
        {"short line asks again", {"2070A\r\n"}, "V:A A:L\r\n "},
        {"letter among the digits", {"20707X000A\r\n"}, "V:A A:L\r\n "},
        {"empty lines are nothing", {"\n", "\r\n"}, ""},
        {"line over two reads", {"2070", "74000A\r"}, "V:A F:7.074000 M:2 "},
        {"LF in the next read", {"207074000A\r", "\n"}, "V:A F:7.074000 M:2 "},
        {"overflow restarts", {"99999999999999", "207074000A\r\n"}, "V:A F:7.074000 M:2 "},
    };
    for (const auto& c : cases) {
        JstCodec j;
        RigEvents all;
        for (const auto& r : c.reads) {
            auto ev = j.Feed(r);
            all.insert(all.end(), ev.begin(), ev.end());
        }
        EXPECT_EQ(describe(all), c.events) << c.what;
        // Also holds for the overflow row, where fourteen characters arrive without a line end.
        EXPECT_LE(j.Pending(), kJstLineMax);
    }
    // The rig takes eight digits, so the two leading zeros of the ten are dropped.
    EXPECT_EQ(JstSetFrequency("0007074000", 'A'), "H1\r\nF07074000A\r\nH0\r\nI1\r\n");
}
