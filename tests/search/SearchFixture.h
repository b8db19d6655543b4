/*
 * Gives the search tests a log of their own and a short way to fill it. createLog lays out the
 * file with fixed field widths; add then copies a Qso into the shared block and appends it, so
 * whatever record the block held is overwritten. A test sets just the fields it cares about and
 * refers to the QSO by the record number returned.
 */
#pragma once
// A log with room for long mode and satellite texts, and QSOs given by field.
#include <cstring>
#include <string>

#include "engine/EngineFixture.h"

namespace searchtest {

using namespace nubrix;

struct Qso {
    std::string call, date = "24/05/03", time = "12:34U", freq = "7.026", mode = "CW", qsl = "J  ";
    std::uint16_t flags = 0;
    std::string name = "Taro", qth = "Tokyo", r1 = "", r2 = "", gl = "PM95", his = "599", my = "579", code = "1001";
};

class LogTest : public enginetest::EngineTest {
protected:
    void createLog() override
    {
        QsoTableLayout layout{};
        // Same order as v in add: his and my report 3 each, frequency 15, mode 10, name 12, QTH
        // 28, remarks 54 each.
        const int w[8] = {3, 3, 15, 10, 12, 28, 54, 54};
        for (int k = 0; k < 8; ++k)
            layout.Field[k].Width = w[k];
        ASSERT_EQ(dbf_create((dir + "/NUBRIX.qdb").c_str(), &layout), 0);
    }
    // Appends the QSO; its record number.
    int add(const Qso& q)
    {
        using enginetest::setText;
        using enginetest::setVar;
        LogBlock& b = *block;
        std::memset(b.Qso.Call, 0, sizeof b.Qso.Call);
        setText(b.Qso.Call, q.call);
        setText(b.Qso.Date, q.date);
        setText(b.Qso.Time, q.time);
        setText(b.Qso.Code, q.code);
        setText(b.Qso.GL, q.gl);
        setText(b.Qso.QSL, q.qsl);
        b.Qso.Flags = q.flags;
        b.PointFields();
        const std::string v[8] = {q.his, q.my, q.freq, q.mode, q.name, q.qth, q.r1, q.r2};
        for (int k = 0; k < 8; ++k)
            setVar(b.Qso, k, v[k]);
        int answer = 0;
        EXPECT_EQ(ZVK_append(block.get(), 16, &answer), 0);
        return block->RecordCount();
    }
};

} // namespace searchtest
