// The rig link's state and operations over recording ports, a virtual clock
// and a test window.
#include "rig/RigLink.h"
#include "engine/Nubrix50.h"

#include "rig/rig_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace nubrix;

namespace {

// A port that records what goes out and hands out what a test puts in.
struct RecordingPort : RigPort {
    // -1 is closed and 1 or more is open. Open gives 10 plus the number, so ports 1 to 7 get
    // handles 11 to 17; with exists false the opening fails and the handle stays -1.
    int handle = -1;
    bool exists = true;
    std::string sent, in, lines;
    int waits = 0;
    std::string* closedLog = nullptr;
    std::string* keepSent = nullptr; // what went out, kept past the port's end
    int number = 0;

    int Handle() const override { return handle; }
    void Open() override { handle = exists ? 10 + number : -1; }
    void Close() override
    {
        handle = -1;
        // The link destroys its ports when they are switched off, so a test that wants the last
        // bytes must have them copied out here.
        if (keepSent)
            *keepSent = sent;
        // One digit for each closing, so the string shows the order in which the ports were
        // closed.
        if (closedLog)
            *closedLog += std::to_string(number);
    }
    bool Send(const void* b, int n) override
    {
        if (handle < 1)
            return false;
        sent.append(static_cast<const char*>(b), static_cast<std::size_t>(n));
        return true;
    }
    int Receive(void* b, int n) override
    {
        if (handle < 1)
            return -1;
        // Hands out at most n bytes and leaves the rest for the next call. An empty input gives 0,
        // which is different from the -1 of a closed port.
        const int k = std::min<int>(n, static_cast<int>(in.size()));
        std::copy_n(in.data(), k, static_cast<char*>(b));
        in.erase(0, static_cast<std::size_t>(k));
        return k;
    }
    void SetRTS(bool on) override { lines += on ? "R+" : "R-"; }
    void SetDTR(bool on) override { lines += on ? "D+" : "D-"; }
    bool WaitSent(int ms) override
    {
        waits += ms;
        // The marker goes in among the sent bytes, so a test can tell that the wait came after
        // them.
        sent += "|drained";
        return true;
    }
};

// Nothing here waits or fires. The log keeps the order of sleeps, event passes and timer starts,
// and a test plays the timer's end itself by calling Timer1Timer.
struct VirtualClock : RigClock {
    std::string log;
    void Sleep(int ms) override { log += "sleep" + std::to_string(ms) + " "; }
    void ProcessEvents() override { log += "events "; }
    void StartTimer1(int ms) override { log += "timer" + std::to_string(ms) + " "; }
    void StopTimer1() override { log += "stop "; }
};

struct TestWindow : RigTarget {
    std::string freq, mode;
    // Counting the writes catches a rewrite of the same text, which the text itself would not
    // show.
    int freqWrites = 0, modeWrites = 0;
    void SetFreqEdText(const std::string& t) override
    {
        freq = t;
        ++freqWrites;
    }
    void SetModeEdText(const std::string& t) override
    {
        mode = t;
        ++modeWrites;
    }
};

class RigLinkTest : public ::testing::Test {
protected:
    VirtualClock clock;
    RigLink link{clock};
    TestWindow win;
    int active = 0;
    // Plain pointers into the ports that link.RigPorts owns. They dangle once
    // SwitchRigPorts(false) has freed the ports, and open() points them at new ones.
    std::array<RecordingPort*, 8> port{};
    std::string closed;

    void SetUp() override { open({}); }

    // Puts recording ports in place and then has the link open them. The order matters: the ports
    // must be in RigPorts before SwitchRigPorts(true), which opens what it finds there. The log is
    // cleared last so that a test sees its own entries and not those of the opening.
    void open(RigSettings s)
    {
        for (int i = 1; i <= 7; ++i)
            s.RigComUse[static_cast<std::size_t>(i)] = true;
        link.ApplySettings(s);
        for (int i = 1; i <= 7; ++i) {
            auto p = std::make_unique<RecordingPort>();
            p->number = i;
            p->closedLog = &closed;
            port[static_cast<std::size_t>(i)] = p.get();
            link.RigPorts[static_cast<std::size_t>(i)] = std::move(p);
        }
        // Numbers 0 to 5 stand for log windows. From 6 on there is no target, and the link must
        // drop what it reads.
        link.ActiveTarget = [this]() -> RigTarget* { return active < 6 ? &win : nullptr; };
        link.FreqBand = FreqPCheck;
        link.SwitchRigPorts(true);
        clock.log.clear();
    }
    // 1 and 2 each set one of two switches and any other number clears both. With 1 or 2 the link
    // fetches the mode; with 3 it leaves the mode alone.
    void naming(int n)
    {
        RigSettings s = link.Settings;
        s.Bps[9] = n == 1;
        s.Bps[10] = n == 2;
        link.ApplySettings(s);
    }
    // Adds to the port's unread input and calls the handler of that port directly, so the reply
    // has been handled when this returns. Input can be given in pieces to test replies cut in two.
    void receive(int p, const std::string& b)
    {
        port[static_cast<std::size_t>(p)]->in += b;
        switch (p) {
        case 1: link.OnCivPortRead(); break;
        case 2: link.OnKenwood1PortRead(); break;
        case 3: link.OnKenwood2PortRead(); break;
        case 4: link.OnFt847PortRead(); break;
        case 5: link.OnFt920PortRead(); break;
        case 6: link.OnFt1000mpPortRead(); break;
        case 7: link.OnJstPortRead(); break;
        }
    }
    std::string& sent(int p) { return port[static_cast<std::size_t>(p)]->sent; }
    // The code picks the rig family and the port. 0x94 is CI-V address 94 on port 1 and 0x194 the
    // same address on port 2; 0x1001 and 0x1002 use ports 2 and 3; 0x2001, 0x2002 and 0x2004 use
    // ports 4, 5 and 6; 0x4001 uses port 7.
    void rig(int code, int flags)
    {
        win.RigCode = code;
        win.RigFlags = flags;
    }
};

// A CI-V frequency report to E0 from 94, command 00. The five data bytes are decimal digit pairs,
// lowest first: 00 40 07 14 00 read backwards is 0014074000 Hz.
const std::string kFreq14074 = bytes({0xFE, 0xFE, 0xE0, 0x94, 0x00, 0x00, 0x40, 0x07, 0x14, 0x00, 0xFD});

} // namespace

TEST_F(RigLinkTest, CivFrequencyByAddress)
{
    struct Case {
        int code;
        int source;
        const char* freq;
    };
    // A window takes reports from its own address. Code 0x00 names no address and takes the report
    // of any, here 98.
    const Case cases[] = {{0x94, 0x94, "14.074"}, {0x94, 0x98, ""}, {0x00, 0x98, "14.074"}};
    for (const auto& c : cases) {
        win = TestWindow();
        // The cases all report the same frequency, so the window and the last report are wiped
        // first; otherwise a case could pass or fail by what the one before it left.
        link.LastCivKenwoodFreq.clear();
        rig(c.code, 0x01);
        std::string f = kFreq14074;
        // Byte 3 of the frame is the sender's address.
        f[3] = static_cast<char>(c.source);
        receive(1, f);
        EXPECT_EQ(win.freq, c.freq) << c.code << " from " << c.source;
    }
}

TEST_F(RigLinkTest, CivReportWritesOnlyChanges)
{
    rig(0x94, 0x01);
    win.FreqChanged = 1;
    receive(1, kFreq14074);
    EXPECT_EQ(win.freq, "14.074");
    EXPECT_EQ(win.LastRigText.Freq, "14.074000");
    EXPECT_EQ(win.FreqChanged, 0);
    // Set again to show that a report which writes nothing leaves the mark alone, whereas the
    // first report cleared it.
    win.FreqChanged = 1;
    receive(1, kFreq14074);
    // The window shows whole kHz, so 20 Hz more changes LastRigText but not the text: still one
    // write.
    receive(1, bytes({0xFE, 0xFE, 0xE0, 0x94, 0x00, 0x20, 0x40, 0x07, 0x14, 0x00, 0xFD})); // 14.074020: same kHz
    EXPECT_EQ(win.freqWrites, 1);
    EXPECT_EQ(win.FreqChanged, 1);
    EXPECT_EQ(win.LastRigText.Freq, "14.074020");
}

TEST_F(RigLinkTest, CivModeAndFilterThenSetMode)
{
    naming(1);
    rig(0x94, 0x01);
    // Reply 04 carries the mode 03 and the filter 02. The filter is kept in the window because a
    // later mode command has to send it back.
    receive(1, bytes({0xFE, 0xFE, 0xE0, 0x94, 0x04, 0x03, 0x02, 0xFD}));
    EXPECT_EQ(win.mode, "A1A");
    EXPECT_EQ(win.CivFilter, 2);
    EXPECT_EQ(win.LastRigText.Mode, "A1A");
    link.SetRigMode("CW", "14.074", win);
    // The mode goes out with the filter heard before, 02, so setting CW does not change the rig's
    // filter.
    EXPECT_EQ(sent(1), bytes({0xFE, 0xFE, 0x94, 0xE0, 0x06, 0x03, 0x02, 0xFD}));
    EXPECT_EQ(clock.log, "events sleep200 events ");
    naming(3);
    // The filter byte may be missing from the reply. The mode 01 here would change the text if
    // naming 3 still fetched it.
    receive(1, bytes({0xFE, 0xFE, 0xE0, 0x94, 0x04, 0x01, 0xFD}));
    EXPECT_EQ(win.mode, "A1A"); // the mode is not fetched
}

TEST_F(RigLinkTest, ReportsOnlyToLogWindowsOfTheirPort)
{
    rig(0x94, 0x01);
    active = 6; // the edit window
    receive(1, kFreq14074);
    EXPECT_EQ(win.freq, "");
    EXPECT_EQ(port[1]->in, ""); // read and dropped
    active = 0;
    // An FT-1000MP window has 04 in its low byte: an IC-735 at address 04 is not its rig.
    rig(0x2004, 0x01);
    std::string f = kFreq14074;
    // The low byte of 0x2004 equals this address, so comparing low bytes alone would wrongly
    // match. The family has to be looked at first.
    f[3] = 0x04;
    receive(1, f);
    EXPECT_EQ(win.freq, "");
    rig(0x194, 0x01); // CI-V connection 2 does not read port 1
    receive(1, kFreq14074);
    EXPECT_EQ(win.freq, "");
}

TEST_F(RigLinkTest, DroppedReadLeavesNoHalfReply)
{
    rig(0x1001, 0x01);
    active = 6;
    // Half a reply arrives while no log window is active and is dropped. The rest, "74000;", then
    // stands alone as a nameless scrap, and the next whole reply must still be understood.
    receive(2, "FA000070");
    active = 0;
    receive(2, "74000;FA00014074000;");
    EXPECT_EQ(win.freq, "14.074");
    rig(0x2001, 0x01);
    active = 6;
    // FT-847 replies have no end mark, just a length of five bytes. If these two stayed in the
    // buffer, the next frame would be read as 14 07 00 70 74 and every later one would be shifted
    // too.
    receive(4, bytes({0x14, 0x07}));
    active = 0;
    receive(4, bytes({0x00, 0x70, 0x74, 0x00, 0x02}));
    EXPECT_EQ(win.freq, "7.074");
}

TEST_F(RigLinkTest, ReplyUnwantedTable)
{
    struct Case {
        bool force, notAfterConfirm;
        int idle, flags;
        bool pending, unwanted;
    };
    // Force wins over everything. Next comes the confirm rule: with the setting on and idle 0 the
    // reply is unwanted even while a query is pending. After that a pending query lets a reply in
    // against flag 0x04, and without one the same flag keeps it out.
    const Case cases[] = {
        {true, true, 0, 0, false, false},      {false, true, 0, 0x01, true, true},
        {false, true, 1, 0x01, false, false},  {false, false, 0, 0x08, false, false},
        {false, false, 0, 0x10, false, false}, {false, false, 0, 0x04, true, false},
        {false, false, 0, 0x04, false, true},
    };
    for (const auto& c : cases) {
        RigSettings s = link.Settings;
        // Index 10 of this array is a switch for replies after a confirm, not a port.
        s.RigComUse[10] = c.notAfterConfirm;
        link.ApplySettings(s);
        link.ForceNextReply = c.force;
        link.QueryPending = c.pending;
        win.Idle = static_cast<unsigned char>(c.idle);
        win.RigFlags = c.flags;
        EXPECT_EQ(link.RigReplyUnwanted(win), c.unwanted) << &c - cases;
        // The force is used up by the question itself, whatever the answer was.
        EXPECT_EQ(link.ForceNextReply, 0);
    }
}

TEST_F(RigLinkTest, CivStartTakesOneForcedReply)
{
    rig(0x94, 0x00); // fetching off
    link.StartRigQuery(win);
    EXPECT_EQ(sent(1), CivRead(0x94, 0x03));
    EXPECT_EQ(clock.log, "timer300 ");
    // CI-V is asked in two steps, the frequency now and the mode when the timer ends. CivBusy
    // covers the gap and keeps a second start from mixing into it.
    EXPECT_EQ(link.CivBusy, 1);
    link.StartRigQuery(win); // busy: nothing more
    EXPECT_EQ(sent(1), CivRead(0x94, 0x03));
    receive(1, kFreq14074); // the pending query takes this one
    EXPECT_EQ(win.freq, "14.074");
    link.Timer1Timer();
    EXPECT_EQ(sent(1), CivRead(0x94, 0x03) + CivRead(0x94, 0x04));
    EXPECT_EQ(link.CivBusy, 0);
    // The follow-up grants one more reply even though fetching is off for this window.
    EXPECT_EQ(link.ForceNextReply, 1);
    EXPECT_EQ(link.QueryPending, 1);
    // 00 00 05 07 00 is 7.050000 MHz. It uses up the grant, so the 7.100 in the next frame no
    // longer reaches the window.
    receive(1, bytes({0xFE, 0xFE, 0xE0, 0x94, 0x00, 0x00, 0x00, 0x05, 0x07, 0x00, 0xFD}));
    EXPECT_EQ(win.freq, "7.050");
    receive(1, bytes({0xFE, 0xFE, 0xE0, 0x94, 0x00, 0x00, 0x00, 0x10, 0x07, 0x00, 0xFD}));
    EXPECT_EQ(win.freq, "7.050"); // exactly one
}

TEST_F(RigLinkTest, RereadForcesAReply)
{
    rig(0x1001, 0x00);
    link.StartRigQuery(win, true);
    EXPECT_EQ(sent(2), "AI1;IF;");
    EXPECT_EQ(clock.log, "sleep150 ");
    // Cleared by hand so that the force given by the second argument is the one thing left that
    // can let the reply in.
    link.QueryPending = 0;
    receive(2, "FA00007074000;");
    EXPECT_EQ(win.freq, "7.074");
}

TEST_F(RigLinkTest, StartSequencesTable)
{
    struct Case {
        int code, flags, port;
        const char* sent;
        const char* clock;
    };
    // Flags choose the opening question: 0x41 asks for FA and 0x21 for FB, and both leave the mode
    // to a timer, while 0x01 and 0x05 get everything from one IF. Flag 0x04 keeps the FT-847 start
    // from sending its five zero bytes.
    const Case cases[] = {
        {0x1001, 0x01, 2, "AI1;IF;", "sleep150 "},
        {0x1002, 0x05, 3, "AI2;IF;", "sleep150 "},
        {0x1002, 0x41, 3, "AI1;FA;", "sleep150 timer300 "},
        {0x1002, 0x21, 3, "AI1;FB;", "sleep150 timer300 "},
        {0x2001, 0x01, 4, "\0\0\0\0\0", ""},
        {0x2001, 0x05, 4, "", ""},
        {0x2002, 0x01, 5, "", ""},
        {0x4001, 0x01, 7, "I1\r\nL\r\n", ""},
        {0x194, 0x01, 2, "\xFE\xFE\x94\xE0\x03\xFD", "timer300 "},
    };
    for (const auto& c : cases) {
        for (int i = 1; i <= 7; ++i)
            sent(i).clear();
        clock.log.clear();
        // An earlier CI-V case would leave the link busy, and the next start would then send
        // nothing.
        link.CivBusy = 0;
        rig(c.code, c.flags);
        link.StartRigQuery(win);
        // The FT-847 command is five NUL bytes, where strlen would stop at 0, so its length is
        // given by hand.
        const std::string want(c.sent, c.code == 0x2001 && !(c.flags & 4) ? 5 : std::strlen(c.sent));
        EXPECT_EQ(sent(c.port), want) << std::hex << c.code;
        EXPECT_EQ(clock.log, c.clock) << std::hex << c.code;
    }
    // The FT-2000 follow-up asks for the mode of its VFO.
    link.Timer1Timer();
    // This timer still belongs to the last row, CI-V on port 2: the mode read 04 follows the
    // frequency read 03.
    EXPECT_EQ(sent(2), "\xFE\xFE\x94\xE0\x03\xFD\xFE\xFE\x94\xE0\x04\xFD");
    rig(0x1002, 0x21);
    link.StartRigQuery(win);
    sent(3).clear();
    link.Timer1Timer();
    EXPECT_EQ(sent(3), "MD1;");
}

TEST_F(RigLinkTest, PollSequences)
{
    struct Case {
        int naming, code, flags, port;
        const char* four;
    };
    // One poll in four asks for the mode where the naming needs it. IF already holds the mode, so
    // those polls are all alike. Flag 0x41 goes with FA and MD0, flag 0x21 with FB and MD1, and
    // the JST is not polled.
    const Case cases[] = {
        {3, 0x1001, 0x01, 2, "IF;IF;IF;IF;"},
        {1, 0x1001, 0x41, 2, "FA;FA;FA;MD0;"},
        {3, 0x1001, 0x41, 2, "FA;FA;FA;FA;"},
        {2, 0x1002, 0x21, 3, "FB;FB;FB;MD1;"},
        {3, 0x4001, 0x01, 7, ""},
    };
    for (const auto& c : cases) {
        naming(c.naming);
        // The count decides which poll asks for the mode. From 0 it is the fourth.
        link.PollCount = 0;
        sent(c.port).clear();
        rig(c.code, c.flags);
        for (int i = 0; i < 4; ++i)
            link.PollRig(win);
        EXPECT_EQ(sent(c.port), c.four) << c.code;
    }
    naming(1);
    link.PollCount = 0;
    rig(0x94, 0x01);
    for (int i = 0; i < 4; ++i)
        link.PollRig(win);
    EXPECT_EQ(sent(1), CivRead(0x94, 3) + CivRead(0x94, 3) + CivRead(0x94, 3) + CivRead(0x94, 4));
    EXPECT_EQ(link.PollCount, 4);
    rig(0x2001, 0x01);
    link.PollRig(win);
    // Yaesu commands are five bytes with the operation last, here 03. The other two Yaesu families
    // ask with 10 and a 02 before it.
    EXPECT_EQ(sent(4), bytes({0, 0, 0, 0, 3}));
    rig(0x2002, 0x01);
    link.PollRig(win);
    EXPECT_EQ(sent(5), bytes({0, 0, 0, 2, 0x10}));
    rig(0x2004, 0x01);
    link.PollRig(win);
    EXPECT_EQ(sent(6), bytes({0, 0, 0, 2, 0x10}));
}

TEST_F(RigLinkTest, PollRestartsAHalfYaesuFrame)
{
    rig(0x2002, 0x01);
    receive(5, std::string(10, '\x11')); // a status cut short
    // A poll has to throw away the unfinished status. Otherwise the ten stale bytes would count
    // towards the next 28 and the frequency would be taken from the wrong place.
    link.PollRig(win);
    std::string frame(28, '\0');
    // 6B F4 28 is 7074856 as a binary number, high byte first, and the window shows it cut to
    // whole kHz.
    frame[2] = 0x6B;
    frame[3] = static_cast<char>(0xF4);
    frame[4] = 0x28;
    receive(5, frame);
    EXPECT_EQ(win.freq, "7.074");
}

TEST_F(RigLinkTest, SetFrequencyPerFamily)
{
    struct Case {
        int code, flags, port;
        std::string bytes;
    };
    // The same 7.074 MHz in each form. CI-V sends digit pairs in Hz, lowest first. Kenwood sends
    // eleven digits, or eight for flag 0x41. The Yaesu rigs count in 10 Hz, 00707400, with the
    // highest pair first on the FT-847 and the lowest first on the other two. The JST command is
    // wrapped in H1 and H0, then I1.
    const Case cases[] = {
        {0x94, 0x01, 1, bytes({0xFE, 0xFE, 0x94, 0xE0, 0x05, 0x00, 0x40, 0x07, 0x07, 0x00, 0xFD})},
        {0x1001, 0x01, 2, "FA00007074000;"},
        {0x1002, 0x41, 3, "FA07074000;"},
        {0x2001, 0x01, 4, bytes({0x00, 0x70, 0x74, 0x00, 0x01})},
        {0x2002, 0x01, 5, bytes({0x00, 0x74, 0x70, 0x00, 0x0A})},
        {0x2004, 0x01, 6, bytes({0x00, 0x74, 0x70, 0x00, 0x0A})},
        {0x4001, 0x01, 7, "H1\r\nF07074000A\r\nH0\r\nI1\r\n"},
    };
    for (const auto& c : cases) {
        rig(c.code, c.flags);
        sent(c.port).clear();
        link.SetRigFrequency("7.074", win);
        EXPECT_EQ(sent(c.port), c.bytes) << c.code;
    }
    sent(1).clear();
    rig(0x94, 0x01);
    // Five digits of MHz, no digit before the point, and a number too long: each must send nothing
    // at all, not a cut or padded frequency.
    for (const char* bad : {"12345.0", ".074", "123456789012"})
        link.SetRigFrequency(bad, win);
    EXPECT_EQ(sent(1), "");
}

TEST_F(RigLinkTest, KenwoodVfoFollowsTheRig)
{
    rig(0x1001, 0x01);
    // Near the end of the reply, "21" is mode 2 followed by VFO 1. The link remembers that the rig
    // is on VFO B, so the next frequency is sent with FB instead of FA.
    receive(2, "IF00014074000     +0000000000210000 ;");
    EXPECT_EQ(link.KenwoodVfo[0], '1');
    sent(2).clear();
    link.SetRigFrequency("14.2", win);
    EXPECT_EQ(sent(2), "FB00014200000;");
    // The FT-2000 class keeps the digit count of its last reply.
    rig(0x1001, 0x41);
    // Nine digits in the reply turn the later command from the eight of "FA07074000;" into nine. A
    // rig of this class is answered in the length it uses itself.
    receive(2, "FA007074000;");
    EXPECT_EQ(link.Kenwood9Digits, 1);
    sent(2).clear();
    link.SetRigFrequency("7.074", win);
    EXPECT_EQ(sent(2), "FA007074000;");
}

TEST_F(RigLinkTest, SetModeSidebandByBand)
{
    struct Case {
        int code, port;
        const char* mode;
        std::string on7, on14;
    };
    // SSB becomes the lower sideband on 7 MHz and the upper on 14 MHz, and J3E counts as SSB. FM
    // and DV are the same on both bands. No filter has been reported to this window, so the CI-V
    // frames end right after the mode.
    const Case cases[] = {
        {0x94, 1, "SSB", bytes({0xFE, 0xFE, 0x94, 0xE0, 0x06, 0x00, 0xFD}),
         bytes({0xFE, 0xFE, 0x94, 0xE0, 0x06, 0x01, 0xFD})},
        {0x1001, 2, "J3E", "MD1;", "MD2;"},
        {0x4001, 7, "SSB", "H1\r\nD3\r\nH0\r\nI1\r\n", "H1\r\nD2\r\nH0\r\nI1\r\n"},
        {0x2001, 4, "SSB", bytes({0, 0, 0, 0, 7}), bytes({1, 0, 0, 0, 7})},
        {0x2002, 5, "SSB", bytes({0, 0, 0, 0, 0x0C}), bytes({0, 0, 0, 1, 0x0C})},
        // The FT-847's FM is 08.
        {0x2001, 4, "FM", bytes({8, 0, 0, 0, 7}), bytes({8, 0, 0, 0, 7})},
        {0x94, 1, "DV", bytes({0xFE, 0xFE, 0x94, 0xE0, 0x06, 0x17, 0xFD}),
         bytes({0xFE, 0xFE, 0x94, 0xE0, 0x06, 0x17, 0xFD})},
    };
    for (const auto& c : cases) {
        rig(c.code, 0x01);
        sent(c.port).clear();
        link.SetRigMode(c.mode, "7.074", win);
        EXPECT_EQ(sent(c.port), c.on7) << c.code << c.mode;
        sent(c.port).clear();
        link.SetRigMode(c.mode, "14.074", win);
        EXPECT_EQ(sent(c.port), c.on14) << c.code << c.mode;
    }
    rig(0x1002, 0x21);
    link.SetRigMode("CW", "7.0", win);
    // The first digit is the VFO, 1 for flag 0x21, and the second is the mode, 3 for CW.
    EXPECT_EQ(sent(3), "MD13;");
    clock.log.clear();
    link.SetRigMode("NOSUCH", "7.0", win);
    // An unknown mode stops after the first event pass, before the sleep that follows a mode sent
    // over CI-V.
    EXPECT_EQ(clock.log, "events ");
}

TEST_F(RigLinkTest, VfoSwitching)
{
    rig(0x1001, 0x01);
    link.SwitchRigVfo(win);
    link.SwitchRigVfo(win);
    // The link toggles from its own memory of the VFO: first to 1, then back to 0, transmit and
    // receive together.
    EXPECT_EQ(sent(2), "FT1;FR1;FT0;FR0;");
    rig(0x1002, 0x41);
    link.SwitchRigVfo(win);
    EXPECT_EQ(sent(3), "SV;");
    rig(0x2002, 0x01);
    link.SwitchRigVfo(win);
    link.SwitchRigVfo(win);
    EXPECT_EQ(sent(5), bytes({0, 0, 0, 1, 5, 0, 0, 0, 0, 5}));
    rig(0x2001, 0x01);
    link.SwitchRigVfo(win);
    EXPECT_EQ(sent(4), "");
    rig(0x2001, 0x05);
    link.SwitchRigVfo(win);
    // Flag 0x04 is what makes the FT-847 switch; without it the call just above sent nothing.
    EXPECT_EQ(sent(4), bytes({0, 0, 0, 0, 0x81}));
    rig(0x4001, 0x01);
    link.SwitchRigVfo(win);
    EXPECT_EQ(sent(7), "H1\r\nFB\r\nH0\r\nI1\r\n");
    EXPECT_EQ(link.CivBusy, 0);
    rig(0x94, 0x01);
    link.SwitchRigVfo(win);
    EXPECT_EQ(sent(1), CivVfo(0x94, 1) + CivRead(0x94, 3));
    // CI-V reads the new VFO's frequency after switching, so the link is busy until the timer. The
    // other families ask nothing and leave it free.
    EXPECT_EQ(link.CivBusy, 1);
    link.SwitchRigVfo(win); // busy until the follow-up
    // Seven bytes of the switch and six of the read, so the second call added nothing.
    EXPECT_EQ(sent(1).size(), 13u);
    link.Timer1Timer();
    sent(1).clear();
    rig(0x94, 0x05);
    link.SwitchRigVfo(win);
    EXPECT_EQ(sent(1), CivVfo(0x94, 0xB0) + CivRead(0x94, 3));
}

TEST_F(RigLinkTest, PttAndKeyingPort)
{
    auto key = std::make_unique<RecordingPort>();
    // The port now belongs to the link. This pointer is for looking at it and is valid while the
    // link keeps it.
    RecordingPort* k = key.get();
    EXPECT_TRUE(link.AttachKeyingPort(std::move(key)));
    EXPECT_EQ(k->lines, "R+D+R-D-");
    // A keying port is already attached, so the second one is refused and the first stays in use.
    EXPECT_FALSE(link.AttachKeyingPort(std::make_unique<RecordingPort>()));
    k->lines.clear();
    rig(0x4001, 0x101); // no CAT PTT, RTS keying
    // 3 toggles from the link's own PttOn, while 1 and 0 set the state outright.
    link.SetRigPtt(win, 3);
    EXPECT_EQ(link.PttOn, 1);
    link.SetRigPtt(win, 3);
    EXPECT_EQ(link.PttOn, 0);
    EXPECT_EQ(k->lines, "R+R-");
    rig(0x94, 0x201);
    link.SetRigPtt(win, 1);
    link.SetRigPtt(win, 0);
    EXPECT_EQ(sent(1), CivPtt(0x94, true) + CivPtt(0x94, false));
    // Flag 0x200 keys by DTR where 0x100 used RTS. Here the CAT command goes out as well as the
    // line change.
    EXPECT_EQ(k->lines, "R+R-D+D-");
    struct Case {
        int code, flags, port;
        std::string on, off;
    };
    const Case cases[] = {
        {0x1001, 0x01, 2, "TX;", "RX;"},
        {0x1002, 0x41, 3, "MX1;", "MX0;"},
        {0x2001, 0x01, 4, bytes({0, 0, 0, 0, 8}), bytes({0, 0, 0, 0, 0x88})},
        {0x2004, 0x01, 6, bytes({0, 0, 0, 1, 0x0F}), bytes({0, 0, 0, 0, 0x0F})},
    };
    for (const auto& c : cases) {
        rig(c.code, c.flags);
        link.SetRigPtt(win, 1);
        link.SetRigPtt(win, 0);
        EXPECT_EQ(sent(c.port), c.on + c.off) << c.code;
    }
}

TEST_F(RigLinkTest, OpeningPulsesAndShutdownTakesTheFt847OutOfCat)
{
    for (int i = 1; i <= 7; ++i)
        EXPECT_GE(port[static_cast<std::size_t>(i)]->handle, 1);
    EXPECT_EQ(link.PortsOpened, 1);
    // A line is pulsed at opening if its own port asks for it: port 3 here, while port 1 must stay
    // quiet.
    RigSettings s;
    s.PulseRts[3] = true;
    s.PulseDtr[3] = true;
    s.RigComUse[8] = true;
    link.SwitchRigPorts(false);
    // Switching the first set off has logged its closings too, so the log is emptied before the
    // second set is opened.
    closed.clear();
    open(s);
    EXPECT_EQ(port[3]->lines, "R+R-D+D-");
    EXPECT_EQ(port[1]->lines, "");
    link.AttachKeyingPort(std::make_unique<RecordingPort>());
    std::string catOff;
    port[4]->keepSent = &catOff;
    link.SwitchRigPorts(false);
    // The FT-847 is told to leave CAT, and the bytes must have drained before the port closes, or
    // the rig might not get the command.
    EXPECT_EQ(catOff, bytes({0, 0, 0, 0, 0x80}) + "|drained");
    // The ports close from the highest number down. The keying port has no closing log and so does
    // not show here.
    EXPECT_EQ(closed, "7654321");
    for (auto& p : link.RigPorts)
        EXPECT_EQ(p, nullptr);
    EXPECT_EQ(link.KeyingPort, nullptr);
    // Freed ports are closed ports: nothing runs into them.
    rig(0x2001, 0x01);
    // The slots are now null, so each of these calls has to ask whether the port is there before
    // using it.
    link.PollRig(win);
    link.SetRigPtt(win, 1);
    link.OnFt847PortRead();
    EXPECT_FALSE(link.PortOpen(4));
}
