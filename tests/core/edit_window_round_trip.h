#pragma once
// A QSO opened in the edit window and saved unchanged, whichever way it was
// opened: what the window showed and the stored bytes before and after.
#include "core/ByteLimitedEdit.h"
#include "core/InputWindow.h"
#include "core/MainWindow.h"
#include "engine/Nubrix50.h"

#include <QPushButton>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace edittest {

using namespace nubrix;

// Record n as stored, deletion byte included.
inline std::string storedBytes(int n)
{
    std::string s(std::size_t(LOG.QsoDbf.RecordLength), '\0');
    return dbf_read2(&LOG.QsoDbf, n, s.data(), 0, int(s.size())) == 0 ? s : std::string("unreadable");
}

class RoundTrip {
public:
    // Taken before the opening, while nothing has touched record n.
    explicit RoundTrip(int n) : record_(n), before_(storedBytes(n))
    {
        QsoRecord q{};
        if (ZVK_readv(&LOG, n, &q) == 0) {
            date_ = QString::fromLatin1(q.Date, int(strnlen(q.Date, sizeof q.Date)));
            time_ = QString::fromLatin1(q.Time, int(strnlen(q.Time, sizeof q.Time)));
        }
    }
    // Run while the edit window is up: notes what it shows and saves as the
    // operator does, without touching an item.
    void saveUnchanged(InputWindow& e)
    {
        shown_ = e.EditRecordNo;
        date = e.DateEd->text();
        time = e.TimeEd->text();
        e.SaveBtn->click();
    }
    void expectKept() const
    {
        EXPECT_EQ(shown_, record_);
        EXPECT_EQ(date, date_);
        EXPECT_EQ(time, time_);
        EXPECT_EQ(storedBytes(record_), before_) << "an unchanged save rewrote record " << record_;
    }
    QString date = QStringLiteral("not shown"), time = date;

private:
    int record_, shown_ = 0;
    std::string before_;
    QString date_, time_;
};

} // namespace edittest
