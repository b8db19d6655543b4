// The master data's QTH names copied into QSOs that have none.
#include "engine/Nubrix50.h"

#include <cstring>
#include <string>

namespace nubrix {

namespace {

bool blank(const char* text, std::size_t size)
{
    // A NUL ends the text, so bytes after it do not count and an empty field is blank.
    for (std::size_t i = 0; i < size && text[i]; ++i)
        if (text[i] != ' ')
            return false;
    return true;
}

bool leadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// text cut to width bytes, never inside a double-byte character.
std::size_t cutLength(const char* text, std::size_t length, std::size_t width)
{
    std::size_t i = 0;
    while (i < length && i < width) {
        const std::size_t step = leadByte(static_cast<unsigned char>(text[i])) ? 2 : 1;
        // A double-byte character that would cross width is left out whole: three of them, 6
        // bytes, cut to width 5 give 4.
        if (i + step > width)
            break;
        i += step;
    }
    // A lead byte at the very end of text steps one past length; the minimum takes that back.
    return std::min(i, length);
}

} // namespace

extern "C" {

void MasterQthText(const MasterRecord* master, char* out)
{
    out[0] = 0;
    if (!master)
        return;
    std::string qth(master->QTH, sizeof master->QTH);
    if (const auto nul = qth.find('\0'); nul != std::string::npos)
        qth.resize(nul);
    if (const auto bracket = qth.rfind('['); bracket != std::string::npos)
        qth.resize(bracket);
    // The cut at the bracket can leave blanks before it: "ABC [x]" becomes "ABC " and then "ABC".
    while (!qth.empty() && qth.back() == ' ')
        qth.pop_back();
    std::memcpy(out, qth.c_str(), qth.size() + 1);
}

int CopyFromMAS(LogBlock* block)
{
    if (!block || block->QsoDbf.FileHandle <= 0)
        return -1;
    const int count = block->RecordCount();
    int copied = 0;
    dbf_write_batch_begin(&block->QsoDbf);
    for (int n = 1; n <= count; ++n) {
        // Fills block->Qso, which q refers to. An unreadable record is passed over and does not
        // end the run.
        if (ZVK_read(block, n, 3) != 0)
            continue;
        QsoRecord& q = block->Qso;
        const std::size_t width = q.FieldWidth[VQth];
        if (!blank(q.QTH(), width) || blank(q.Code, sizeof q.Code - 1))
            continue;
        char key[7];
        std::memcpy(key, q.Code, 6);
        key[6] = 0;
        // A code may end at a NUL, which would shorten the search key; blanks bring it to the full
        // six characters.
        for (int i = 0; i < 6; ++i)
            if (!key[i])
                key[i] = ' ';
        if (ZVK_seek(block, key, 34) != 0)
            continue;
        char qth[35];
        MasterQthText(&block->Master, qth);
        if (!qth[0])
            continue;
        const std::size_t length = cutLength(qth, std::strlen(qth), width);
        // Blanking the whole width first clears what a shorter name would leave behind; the NUL
        // then goes into the extra byte after the field.
        std::memset(q.QTH(), ' ', width);
        std::memcpy(q.QTH(), qth, length);
        q.QTH()[width] = 0;
        int answer = 0;
        if (ZVK_update(block, block, n, 16, &answer) != 0) {
            // The batch is closed on failure too, to match its begin. Names already written are
            // not taken back.
            dbf_write_batch_end(&block->QsoDbf);
            return -1;
        }
        ++copied;
    }
    if (dbf_write_batch_end(&block->QsoDbf) != 0)
        return -1;
    return copied;
}

} // extern "C"

} // namespace nubrix
