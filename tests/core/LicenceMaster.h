/*
 * Builds a working log from nothing in a temporary folder, so that tests can look up real area
 * codes without a prepared database. The constructor creates the QSO table, opens it together with
 * the master table and appends one master record per chosen area. A failure on the way leaves ok
 * false, so a test has to check ok before it uses block. The destructor closes the log in its
 * body, before the members go and the folder is deleted.
 */
#pragma once
// A log in a temporary folder whose master data holds the Japanese area
// codes of the shared reference list, written through the engine.
#include "engine/Nubrix50.h"
#include "platform/text/Cp932.h"
#include "support/AreaList.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cstring>
#include <memory>
#include <string>

namespace mastertest {

using namespace nubrix;

class MasterLog {
public:
    // prefixes: the area codes to load by their first two digits ("" = all).
    explicit MasterLog(const std::string& prefixes)
    {
        const std::string base = dir_.path().toStdString();
        QsoTableLayout layout{};
        const int w[8] = {3, 3, 7, 4, 12, 28, 54, 54};
        for (int k = 0; k < 8; ++k)
            layout.Field[k].Width = w[k];
        dbf_create((base + "/NUBRIX.qdb").c_str(), &layout);
        block = std::make_unique<LogBlock>();
        // The block is cleared as raw bytes before the engine opens it.
        std::memset(block.get(), 0, sizeof(LogBlock));
        ok = NubrixOpen(nullptr, block.get(), (base + "/NUBRIX.MST").c_str(), 33) == 0;
        const auto areas = testsupport::ReadAreaList(NUBRIX_SHARED_DATA "/jcc-jcg-ku.txt");
        if (areas.empty()) {
            ADD_FAILURE() << "the area-code list " NUBRIX_SHARED_DATA "/jcc-jcg-ku.txt cannot be read";
            ok = false;
        }
        for (std::size_t i = 0; ok && i < areas.size(); ++i) {
            const std::string& code = areas[i].Code;
            // Several prefixes can stand in one string, since the first two digits of a code are
            // searched for anywhere in it.
            if (!prefixes.empty() && prefixes.find(code.substr(0, 2)) == std::string::npos)
                continue;
            const std::string qth = cp932::fromUtf8(areas[i].Name);
            // Blanks pad a code shorter than 6 bytes or a name shorter than 34; longer ones are
            // cut.
            std::memset(&block->Master, ' ', sizeof block->Master);
            std::memcpy(block->Master.Code, code.data(), std::min<std::size_t>(code.size(), 6));
            std::memcpy(block->Master.QTH, qth.data(), std::min<std::size_t>(qth.size(), 34));
            // The marks are bits, so they start as zero bytes; the blanks from the fill would read
            // as marks.
            std::memset(block->Master.WkdCfm, 0, 5);
            block->Master.Position[0] = 0xFF;
            int answer = 0;
            ok = ZVK_append(block.get(), 34, &answer) == 0;
            ++count;
        }
    }
    ~MasterLog()
    {
        if (block)
            NubrixClose(block.get(), 5);
    }
    // Gives a master record a position.
    bool setPosition(const char* code, const unsigned char pos[6])
    {
        char key[8] = {};
        std::strncpy(key, code, 7);
        if (ZVK_seek(block.get(), key, 34) != 0)
            return false;
        // The update takes the old and the new state, so the copy must come before the position
        // changes.
        const LogBlock before = *block;
        std::memcpy(block->Master.Position, pos, 6);
        int answer = 0;
        return ZVK_update(block.get(), &before, block->MasterDbf.CurRecNo, 34, &answer) == 0;
    }

    std::unique_ptr<LogBlock> block;
    bool ok = false;
    int count = 0;

private:
    QTemporaryDir dir_;
};

} // namespace mastertest
