/*
 * Runs a Python script on a workbook and turns the lines it prints into maps of cells and widths,
 * keyed by the first field of each line. The expectation helper then checks one cell from that
 * map. A failed run is returned as text in the sheet, not raised as a test failure, so the caller
 * has to look at the error before trusting empty maps.
 */
#pragma once
// Reads an .xlsx back through openpyxl (tests/data/zv_dll/dump_xlsx.py):
// an independent reader, so the tests see what a spreadsheet program sees.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <map>
#include <string>

namespace xlsxdump {

// read() fills these by position from the fields after the key, so the order here must match the
// script's line; as they are strings, a swap would still compile.
struct Cell {
    std::string kind, value, format, hAlign, vAlign, left, right, top, bottom, font, size;
};

struct Sheet {
    std::map<std::string, Cell> cells;
    std::map<std::string, double> widths;
    std::string error;
};

inline Sheet read(const QString& path)
{
    Sheet sheet;
    const QString python = QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                             : QStringLiteral("python3");
    QProcess p;
    p.start(python, {QStringLiteral(NUBRIX_TEST_DATA "/helpers/dump_xlsx.py"), path});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        sheet.error = p.readAllStandardError().toStdString() + " (exit " + std::to_string(p.exitCode()) + ")";
        return sheet;
    }
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("cell "))) {
            const QStringList f = line.mid(5).split(QLatin1Char('|'));
            // A cell line needs the key and eleven members; shorter ones are dropped.
            if (f.size() < 12)
                continue;
            auto s = [&](int i) { return f[i].toStdString(); };
            sheet.cells[s(0)] = Cell{s(1), s(2), s(3), s(4), s(5), s(6), s(7), s(8), s(9), s(10), s(11)};
        } else if (line.startsWith(QLatin1String("width "))) {
            const QStringList f = line.mid(6).split(QLatin1Char('|'));
            if (f.size() == 2)
                sheet.widths[f[0].toStdString()] = f[1].toDouble();
        }
    }
    return sheet;
}

// The cell's kind, value (numbers compared as numbers), number format and font.
inline void expectCell(const Cell& c, const char* name, const char* kind, const char* value, const char* format)
{
    EXPECT_EQ(c.kind, kind) << name;
    // Numbers go through stod, so "1" and "1.0" agree.
    if (c.kind == "n")
        EXPECT_DOUBLE_EQ(std::stod(c.value), std::stod(value)) << name;
    else
        EXPECT_EQ(c.value, value) << name;
    EXPECT_EQ(c.format, format) << name;
    EXPECT_EQ(c.font, "IPAGothic") << name;
}

} // namespace xlsxdump
