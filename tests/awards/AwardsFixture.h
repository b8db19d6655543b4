#pragma once
// A log in a temporary folder holding the test master data.
#include "engine/EngineFixture.h"
#include "platform/text/Cp932.h"
#include "support/SharedData.h"
#include "tests/awards/TestMaster.h"

namespace awardstest {

using namespace nubrix;

inline std::string sharedData(const char* name) { return std::string(NUBRIX_SHARED_DATA) + "/" + name; }

// The test master, made once per program and copied into each log.
inline const std::vector<MasterRecord>& testMaster()
{
    static const std::vector<MasterRecord> records =
        testdata::MakeTestMaster(sharedData("jcc-jcg-ku.txt"), sharedData("CTY.DAT"));
    return records;
}

class MasterLogTest : public enginetest::EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        NUBRIX_NEED_SHARED_DATA("jcc-jcg-ku.txt", "CTY.DAT");
        ASSERT_EQ(testdata::AppendMasterRecords(*block, testMaster()), 0);
    }
    // Record number of a master code (blank-padded to 6); 0 when missing.
    int masterNo(const std::string& code)
    {
        const std::string key = cp932::padRight(code, 6);
        return idx_search(&block->Slot(MasterCodeIdx), key.c_str(), 6);
    }
};

} // namespace awardstest
