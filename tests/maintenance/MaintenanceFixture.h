#pragma once
// Logs for the maintenance tests: clean QSOs that any single change turns
// into one finding, and a small master data of a few codes.
#include "engine/EngineFixture.h"
#include "platform/text/Cp932.h"

#include <vector>

namespace maintenancetest {

using namespace nubrix;
using enginetest::setText;
using enginetest::setVar;

inline std::string jp(const char* utf8) { return cp932::fromUtf8(utf8); }

// A QSO that no check reports: JA1ABC at 1001 (prefecture 10, area 1).
inline void fillClean(LogBlock& b, const std::string& date = "26/01/02", const std::string& time = "12:00J")
{
    enginetest::fillQso(b, "JA1ABC", date, time, "1001", "7.026");
    setText(b.Qso.QSL, "JN ");
    setVar(b.Qso, VQth, jp("千代田区"));
}

class LogTest : public enginetest::EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        if (HasFatalFailure())
            return;
        addMaster("1001", jp("千代田区*東京"));
        addMaster("1301", jp("横浜市"));
        addMaster("0101", jp("札幌市"));
    }
    void addMaster(const std::string& code, const std::string& name)
    {
        std::memset(&block->Master, ' ', sizeof block->Master);
        const std::string c = cp932::padRight(code, 6), n = cp932::padRight(name, 34);
        std::memcpy(block->Master.Code, c.data(), 6);
        std::memcpy(block->Master.QTH, n.data(), 34);
        std::memset(block->Master.WkdCfm, 0, sizeof block->Master.WkdCfm);
        block->Master.Position[0] = 0xFF;
        int answer = 0;
        ASSERT_EQ(ZVK_append(block.get(), 34, &answer), 0);
    }
    // Appends the block's record as it stands.
    void appendCurrent()
    {
        int answer = 0;
        ASSERT_EQ(ZVK_append(block.get(), 16, &answer), 0);
    }
};

} // namespace maintenancetest
