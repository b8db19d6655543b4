/*
 * Plays the rig's side of a CAT link in memory. A reader thread passes the bytes it receives to
 * Feed, which gathers them until a command is complete, applies it to a shared state record and
 * returns the reply bytes. The simulators differ only in framing and command tables; frequencies
 * are held in Hz throughout and converted at the edge of each protocol. One mutex per simulator
 * guards that state, so a test may read or change it while the thread runs. The thread also sends
 * unsolicited bytes and can damage a reply on request.
 */
#pragma once
// Transceiver simulators written from the protocols' descriptions (not from
// the program's codecs): ICOM CI-V (with echo and transceive), the Kenwood
// TS-2000 text protocol and its FT-2000 form, the Yaesu FT-847, FT-920 and
// FT-1000MP five-byte protocol and the JRC JST-245 lines. A SimRunner plays
// one on the far end of a pty.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace ratest {

// The defaults are what a rig reports before any command arrives; each simulator's constructor
// then sets mode to a code of its own protocol.
struct SimState {
    long long freqA = 14074000, freqB = 7074000; // Hz
    int mode = 1; // the protocol's own code
    int filter = 1;
    bool vfoB = false;
    bool ptt = false;
    // Only the FT-847 and JST-245 simulators look at this; the others answer from the start.
    bool catOn = false;
    int ai = 0;
    // Returns a reference, so assigning to freq() tunes whichever VFO is selected at that moment;
    // select the VFO first.
    long long& freq() { return vfoB ? freqB : freqA; }
};

// The mutex m guards s, outbox, noise and cut. Every Feed here locks it itself and it is not
// recursive, so a caller must not hold it when calling Feed.
class RigSim {
public:
    virtual ~RigSim() = default;
    // Bytes from the controller; the answer is what the rig sends back.
    virtual std::string Feed(const std::string& in) = 0;
    std::mutex m;
    SimState s;
    std::string outbox; // unsolicited bytes (transceive), sent by the runner
    // Line noise: the next answer is sent as noise + the answer, and a cut
    // answer is sent as its first cut bytes only (0: whole).
    std::string noise;
    // Counted on the whole answer, including the CI-V echo, and before noise is put in front. It
    // stays set until an answer longer than cut comes along.
    std::size_t cut = 0;
};

// ---- ICOM CI-V ----------------------------------------------------------------

class CivSim : public RigSim {
public:
    explicit CivSim(int address, bool echo = true) : addr_(address), echo_(echo) { s.mode = 1; }
    bool transceive = true;

    // The operator turns the dial: the rig reports it when transceive is on.
    void Dial(long long hz)
    {
        // Called from the test's thread. The report is only queued here; the runner picks it up on
        // its next turn, within about 10 ms when the line is idle.
        std::lock_guard<std::mutex> g(m);
        s.freq() = hz;
        if (transceive)
            outbox += frame(0x00, 0x00, bcd5(hz));
    }

    // Frames look like FE FE to from cmd data FD. Input may arrive in pieces or with several
    // frames at once, so the bytes go through buf_ and the loop takes out one whole frame per
    // pass.
    std::string Feed(const std::string& in) override
    {
        std::lock_guard<std::mutex> g(m);
        // The echo covers the raw chunk, even when it completes no frame or is meant for another
        // address, and it precedes the answers to that chunk.
        std::string out = echo_ ? in : std::string(); // one wire: the controller hears itself
        buf_ += in;
        for (;;) {
            const auto start = buf_.find("\xFE\xFE");
            if (start == std::string::npos) {
                buf_.clear();
                break;
            }
            const auto end = buf_.find('\xFD', start);
            if (end == std::string::npos) {
                // The frame has begun but not ended: drop what precedes the preamble and keep the
                // rest for the next call.
                buf_.erase(0, start);
                break;
            }
            std::string f = buf_.substr(start + 2, end - start - 2);
            buf_.erase(0, end + 1);
            // To, from and command are the least a frame can hold; reading f[0] to f[2] below
            // relies on this check.
            if (f.size() < 3)
                continue;
            const int to = u(f[0]), from = u(f[1]), cmd = u(f[2]);
            const std::string data = f.substr(3);
            // Address 0 is the broadcast address, so it is accepted alongside the rig's own.
            if (to != addr_ && to != 0)
                continue;
            out += answer(from, cmd, data);
        }
        return out;
    }

    // Five BCD bytes, lowest pair of digits first: 14074000 Hz becomes 00 40 07 14 00.
    static std::string bcd5(long long hz)
    {
        std::string b;
        for (int i = 0; i < 5; ++i) {
            const int two = static_cast<int>(hz % 100);
            b.push_back(static_cast<char>((two / 10) << 4 | (two % 10)));
            hz /= 100;
        }
        return b;
    }

private:
    static int u(char c) { return static_cast<unsigned char>(c); }
    // The sender is always this rig, so an answer swaps the two addresses of the request.
    std::string frame(int to, int cmd, const std::string& data) const
    {
        std::string f = "\xFE\xFE";
        f.push_back(static_cast<char>(to));
        f.push_back(static_cast<char>(addr_));
        f.push_back(static_cast<char>(cmd));
        return f + data + "\xFD";
    }
    static long long fromBcd(const std::string& d)
    {
        long long v = 0;
        // The highest pair comes last, so the bytes are taken from the end. The index is tested
        // before it is decremented, which keeps the unsigned counter from wrapping and makes empty
        // data give 0.
        for (std::size_t i = d.size(); i-- > 0;)
            v = v * 100 + (u(d[i]) >> 4) * 10 + (u(d[i]) & 15);
        return v;
    }
    std::string ok(int to) const { return frame(to, 0xFB, ""); }
    std::string ng(int to) const { return frame(to, 0xFA, ""); }

    std::string answer(int from, int cmd, const std::string& d)
    {
        switch (cmd) {
        case 0x03: return frame(from, 0x03, bcd5(s.freq()));
        case 0x04: return frame(from, 0x04, std::string{static_cast<char>(s.mode), static_cast<char>(s.filter)});
        // Commands 00 and 01 set the same things as 05 and 06 but get no acknowledgement, except
        // that malformed data still earns an NG.
        case 0x00:
        case 0x05:
            if (d.size() != 5)
                return ng(from);
            s.freq() = fromBcd(d);
            return cmd == 0x05 ? ok(from) : std::string();
        case 0x01:
        case 0x06:
            if (d.empty())
                return ng(from);
            s.mode = u(d[0]);
            // The filter byte is optional; without it the previous filter stays.
            if (d.size() > 1)
                s.filter = u(d[1]);
            return cmd == 0x06 ? ok(from) : std::string();
        case 0x07:
            // A bare 07 is acknowledged and changes nothing.
            if (d.empty())
                return ok(from);
            if (u(d[0]) == 0x00)
                s.vfoB = false;
            else if (u(d[0]) == 0x01)
                s.vfoB = true;
            else if (u(d[0]) == 0xB0)
                std::swap(s.freqA, s.freqB);
            else
                return ng(from);
            return ok(from);
        case 0x1C:
            // Subcommand 0 with a value keys or unkeys; without a value it reads the state back.
            if (d.size() == 2 && u(d[0]) == 0) {
                s.ptt = u(d[1]) != 0;
                return ok(from);
            }
            if (d.size() == 1 && u(d[0]) == 0)
                return frame(from, 0x1C, std::string{'\0', static_cast<char>(s.ptt ? 1 : 0)});
            return ng(from);
        default: return ng(from);
        }
    }

    int addr_;
    bool echo_;
    std::string buf_;
};

// ---- Kenwood text (TS-2000; FT-2000 form) ------------------------------------------

class KenwoodSim : public RigSim {
public:
    explicit KenwoodSim(bool ft2000 = false) : ft_(ft2000) { s.mode = 2; }
    // Commands end at a semicolon, so a partial one waits in buf_ for the next call. Set commands
    // return nothing, which leaves queries and errors as the only sources of output.
    std::string Feed(const std::string& in) override
    {
        std::lock_guard<std::mutex> g(m);
        std::string out;
        for (char c : in) {
            if (c != ';') {
                buf_.push_back(c);
                continue;
            }
            out += command(buf_);
            buf_.clear();
        }
        return out;
    }

private:
    std::string freqText(long long hz) const
    {
        // The FT-2000 form uses eight digits, the TS-2000 form eleven: 14074000 or 00014074000.
        char b[32];
        std::snprintf(b, sizeof b, ft_ ? "%08lld" : "%011lld", hz);
        return b;
    }
    std::string command(const std::string& c)
    {
        if (c.size() < 2)
            return "?;";
        const std::string code = c.substr(0, 2), p = c.substr(2);
        if (code == "FA" || code == "FB") {
            // FA and FB name their VFO outright, so the selected VFO plays no part and is not
            // changed.
            long long& f = code == "FA" ? s.freqA : s.freqB;
            if (p.empty())
                return code + freqText(f) + ";";
            f = std::atoll(p.c_str());
            return "";
        }
        if (code == "MD") {
            if (ft_) { // MD0x / MD1x: main or sub
                // One character after MD is a query for that receiver and two are a setting. Both
                // receivers share the one mode, and the query's digit is repeated in the answer.
                if (p.size() == 1)
                    return "MD" + p + modeChar() + ";";
                if (p.size() == 2)
                    s.mode = modeIndex(p[1]);
                return "";
            }
            if (p.empty())
                return std::string("MD") + modeChar() + ";";
            s.mode = modeIndex(p[0]);
            return "";
        }
        if (code == "IF") {
            char b[64];
            // The answer is 38 characters with the semicolon; counted from 0, PTT is at 28, the
            // mode at 29 and the VFO at 30.
            std::snprintf(b, sizeof b, "IF%011lld     +000000000%c%c%c000000;", s.freq(), s.ptt ? '1' : '0', modeChar(),
                          s.vfoB ? '1' : '0');
            return b;
        }
        // Receive and transmit VFO share one flag, so there is no split: setting either moves
        // both.
        if (code == "FR" || code == "FT") {
            if (p.empty())
                return code + (s.vfoB ? "1;" : "0;");
            s.vfoB = p[0] == '1';
            return "";
        }
        if (code == "AI") {
            if (p.empty())
                return "AI" + std::to_string(s.ai) + ";";
            s.ai = p[0] - '0';
            return "";
        }
        if (code == "TX" || code == "RX") {
            s.ptt = code == "TX";
            return "";
        }
        if (code == "MX") {
            s.ptt = p == "1";
            return "";
        }
        if (code == "SV") {
            // Exchanges the two frequencies; the selected VFO stays selected and so shows the
            // other frequency.
            std::swap(s.freqA, s.freqB);
            return "";
        }
        if (code == "ID")
            return ft_ ? "ID0251;" : "ID019;";
        if (code == "PS")
            return "PS1;";
        return "?;";
    }
    // Modes from 10 up are letters, so 12 is sent as C; modeIndex is the inverse.
    char modeChar() const { return static_cast<char>(s.mode < 10 ? '0' + s.mode : 'A' + s.mode - 10); }
    static int modeIndex(char c) { return c <= '9' ? c - '0' : c - 'A' + 10; }

    bool ft_;
    std::string buf_;
};

// ---- Yaesu five-byte ------------------------------------------------------------------

class YaesuSim : public RigSim {
public:
    enum Model { Ft847, Ft920, Ft1000mp };
    explicit YaesuSim(Model model) : model_(model) { s.mode = 1; }
    // There is no frame marker: commands are counted off in fives from the first byte received,
    // and the last byte of each is the opcode. One to four leftover bytes wait for the next call.
    std::string Feed(const std::string& in) override
    {
        std::lock_guard<std::mutex> g(m);
        std::string out;
        buf_ += in;
        while (buf_.size() >= 5) {
            const std::string c = buf_.substr(0, 5);
            buf_.erase(0, 5);
            out += model_ == Ft847 ? ft847(c) : hf(c);
        }
        return out;
    }

private:
    static int u(char c) { return static_cast<unsigned char>(c); }
    static int bcd(int v) { return (v / 10) << 4 | (v % 10); }
    static int unbcd(int b) { return (b >> 4) * 10 + (b & 15); }

    std::string ft847(const std::string& c)
    {
        const int op = u(c[4]);
        if (op == 0x00) {
            s.catOn = true;
            return "";
        }
        if (!s.catOn)
            return ""; // the rig ignores all but CAT on
        switch (op) {
        case 0x80: s.catOn = false; return "";
        // The bytes 01 40 74 00 give 1407400, times ten 14074000 Hz.
        case 0x01: { // BCD, 100 MHz first, 10 Hz last
            long long v = 0;
            for (int i = 0; i < 4; ++i)
                v = v * 100 + unbcd(u(c[static_cast<std::size_t>(i)]));
            s.freqA = v * 10;
            return "";
        }
        case 0x07: s.mode = u(c[0]); return "";
        case 0x08: s.ptt = true; return "";
        case 0x88: s.ptt = false; return "";
        // The reply is four BCD bytes in the order that opcode 01 takes them, then the mode.
        // Digits below 10 Hz are dropped.
        case 0x03: {
            long long v = s.freqA / 10;
            std::string r(4, '\0');
            for (int i = 3; i >= 0; --i) {
                r[static_cast<std::size_t>(i)] = static_cast<char>(bcd(static_cast<int>(v % 100)));
                v /= 100;
            }
            return r + static_cast<char>(s.mode);
        }
        case 0xE7: return std::string(1, '\0');
        case 0xF7: return std::string(1, static_cast<char>(s.ptt ? 0x00 : 0x80)); // bit 7 clear: transmitting
        default: return "";
        }
    }

    std::string hf(const std::string& c)
    {
        const int op = u(c[4]);
        switch (op) {
        // The reverse byte order of the FT-847: 14074000 Hz arrives as 00 74 40 01, so the loop
        // starts at the fourth byte.
        case 0x0A: { // BCD, 10 Hz pair first
            long long v = 0;
            for (int i = 3; i >= 0; --i)
                v = v * 100 + unbcd(u(c[static_cast<std::size_t>(i)]));
            s.freq() = v * 10;
            return "";
        }
        case 0x0C: s.mode = u(c[3]); return "";
        case 0x05: s.vfoB = u(c[3]) == 1; return "";
        case 0x0F: s.ptt = u(c[3]) == 1; return "";
        case 0x10: {
            const std::size_t len = model_ == Ft920 ? 28 : 16;
            std::string r(len, '\0');
            // Multiplying first keeps the integer division from losing steps: 14074000 Hz becomes
            // 22518400, sent as 01 57 9A 80. The FT-920 gets plain Hz.
            const long long raw = model_ == Ft920 ? s.freq() : s.freq() * 16 / 10; // 0.625 Hz steps
            // High byte first, in bytes 1 to 4 of the record; byte 7 takes the mode and the rest
            // stay zero.
            for (int i = 0; i < 4; ++i)
                r[static_cast<std::size_t>(1 + i)] = static_cast<char>((raw >> (8 * (3 - i))) & 0xFF);
            r[7] = static_cast<char>(statusMode());
            return r;
        }
        default: return "";
        }
    }
    // The status record's mode from the mode set last.
    int statusMode() const
    {
        // Setting and reporting use different codes, and several set codes may share one reported
        // code: set code 4 reads back as 2 on the FT-920 and 3 on the FT-1000MP. Codes outside 0
        // to 11 are treated as 0.
        static const int ft920[12] = {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 6};
        static const int mp[12] = {0, 1, 2, 2, 3, 3, 4, 4, 5, 5, 5, 6};
        const int m = s.mode >= 0 && s.mode < 12 ? s.mode : 0;
        return model_ == Ft920 ? ft920[m] : mp[m];
    }

    Model model_;
    std::string buf_;
};

// ---- JRC JST-245 --------------------------------------------------------------------------

class JstSim : public RigSim {
public:
    JstSim() { s.mode = 2; }
    std::string Feed(const std::string& in) override
    {
        std::lock_guard<std::mutex> g(m);
        std::string out;
        for (char c : in) {
            // Lines end at the line feed; carriage returns are dropped, so either line ending
            // works.
            if (c == '\r')
                continue;
            if (c != '\n') {
                buf_.push_back(c);
                continue;
            }
            out += line(buf_);
            buf_.clear();
        }
        return out;
    }

private:
    std::string state()
    {
        char b[32];
        // Mode 2 on VFO A at 14074000 Hz reads L214074000A.
        std::snprintf(b, sizeof b, "L%d%08lld%c\r\n", s.mode, s.freq(), s.vfoB ? 'B' : 'A');
        return b;
    }
    std::string line(const std::string& l)
    {
        if (l == "H1") {
            s.catOn = true;
            return "";
        }
        if (l == "H0") {
            s.catOn = false;
            return "";
        }
        // State queries are answered even with CAT off; the settings below are ignored until H1.
        if (l == "I1" || l == "L")
            return state();
        if (!s.catOn)
            return "";
        if (l.size() == 2 && l[0] == 'F' && (l[1] == 'A' || l[1] == 'B')) {
            s.vfoB = l[1] == 'B';
            return "";
        }
        if (l.size() == 10 && l[0] == 'F') {
            // The VFO must be switched before the frequency is stored, since freq() follows it:
            // F14074000B tunes and selects B.
            s.vfoB = l[9] == 'B';
            s.freq() = std::atoll(l.substr(1, 8).c_str());
            return "";
        }
        if (l.size() == 2 && l[0] == 'D') {
            s.mode = l[1] - '0';
            return "";
        }
        return "";
    }
    std::string buf_;
};

// ---- runner ---------------------------------------------------------------------------------

// Plays sim on fd (the far end of a pty pair) on a thread of its own.
class SimRunner {
public:
    // Neither fd nor sim is owned: both must outlive the runner, and fd stays open after it.
    SimRunner(int fd, RigSim& sim) : fd_(fd), sim_(sim)
    {
        stop_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        // Started in the body rather than the initializer list, because heardLock_ and heard_ are
        // declared after thread_ and must exist before run() uses them.
        thread_ = std::thread([this] { run(); });
    }
    ~SimRunner()
    {
        // The write makes stop_ readable, which ends the poll in run(). The thread has to be
        // joined before the descriptor is closed.
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(stop_, &one, sizeof one);
        thread_.join();
        ::close(stop_);
    }
    // Everything the controller sent so far.
    std::string Heard()
    {
        std::lock_guard<std::mutex> g(heardLock_);
        return heard_;
    }

private:
    void send(const std::string& b)
    {
        // The descriptor may be non-blocking, so a write can be partial or refused; the loop waits
        // for room and goes on from where it stopped.
        std::size_t done = 0;
        while (done < b.size()) {
            const ssize_t n = ::write(fd_, b.data() + done, b.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
            } else {
                pollfd p{fd_, POLLOUT, 0};
                ::poll(&p, 1, 100);
            }
        }
    }
    void run()
    {
        for (;;) {
            std::string unsolicited;
            {
                // Swapped out under the lock but sent after it is released, so a slow line does
                // not hold up Dial or a test reading the state.
                std::lock_guard<std::mutex> g(sim_.m);
                unsolicited.swap(sim_.outbox);
            }
            if (!unsolicited.empty())
                send(unsolicited);
            pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_, POLLIN, 0}};
            ::poll(fds, 2, 10); // a short turn, so that dialled frequencies go out
            // Checked ahead of the input, so a stop request wins over bytes still waiting.
            if (fds[1].revents)
                return;
            if (!(fds[0].revents & POLLIN))
                continue;
            char b[1024];
            const ssize_t n = ::read(fd_, b, sizeof b);
            if (n <= 0)
                continue;
            const std::string in(b, static_cast<std::size_t>(n));
            {
                // Recorded before Feed runs, so once a test sees a command's effect on the rig,
                // Heard() already contains that command.
                std::lock_guard<std::mutex> g(heardLock_);
                heard_ += in;
            }
            std::string answer = sim_.Feed(in);
            if (!answer.empty()) {
                std::lock_guard<std::mutex> g(sim_.m);
                // With cut 4 and two bytes of noise, six bytes go out: the noise, then the first
                // four of the answer. An empty answer uses up neither setting.
                if (sim_.cut > 0 && sim_.cut < answer.size()) {
                    answer.resize(sim_.cut);
                    sim_.cut = 0;
                }
                answer = sim_.noise + answer;
                sim_.noise.clear();
            }
            send(answer);
        }
    }

    int fd_;
    RigSim& sim_;
    int stop_ = -1;
    std::thread thread_;
    std::mutex heardLock_;
    std::string heard_;
};

} // namespace ratest
