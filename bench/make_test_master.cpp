// Fills an empty master data file with the test master (the national area
// list and the DX entities of the shared country file), for scripts/run.
// Usage: make_test_master <data path> <area list> <CTY.DAT>
#include "engine/Nubrix50.h"
#include "tests/awards/TestMaster.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

using namespace nubrix;

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <data path> <area list> <CTY.DAT>\n", argv[0]);
        return 2;
    }
    const std::string dataPath = argv[1];
    if (!std::filesystem::exists(QsoDataPath(dataPath)) && !std::filesystem::exists(MasterDataPath(dataPath))) {
        QsoTableLayout layout{};
        const int w[kVarFields] = {3, 3, 7, 4, 12, 28, 54, 54};
        for (int k = 0; k < kVarFields; ++k)
            layout.Field[k].Width = w[k];
        if (dbf_create(QsoDataPath(dataPath).c_str(), &layout) != 0) {
            std::fprintf(stderr, "cannot create %s\n", QsoDataPath(dataPath).c_str());
            return 1;
        }
    }
    auto block = std::make_unique<LogBlock>();
    std::memset(block.get(), 0, sizeof(LogBlock));
    if (const int rc = NubrixOpen(nullptr, block.get(), dataPath.c_str(), 33); rc != 0) {
        std::fprintf(stderr, "cannot open %s (%d)\n", dataPath.c_str(), rc);
        return 1;
    }
    int rc = 0;
    // A master that holds anything is the operator's: left alone.
    if (block->MasterDbf.RecordCount == 0) {
        const auto records = testdata::MakeTestMaster(argv[2], argv[3]);
        rc = records.empty() ? 1 : testdata::AppendMasterRecords(*block, records);
        if (rc == 0)
            std::printf("%zu master records written\n", records.size());
    }
    NubrixClose(block.get(), 0);
    return rc == 0 ? 0 : 1;
}
