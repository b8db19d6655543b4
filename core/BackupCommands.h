#pragma once
// The main window's backup, restore and import commands; the tools behind
// them live in maintenance/, which sets the hooks at start-up.
#include <functional>

namespace nubrix {

// 1 backup dialog, 4 quick zip, 3 quick copy, 0 restore dialog; true when
// data was restored.
inline std::function<bool(int)> BackupTool;
inline std::function<void()> ImportTool;

void KB1Click(); // "QSOデータのバックアップ(&B)..."
void QZ1Click(); // "Zip クイックバックアップ(&Z)"
void QC2Click(); // "Copyクイックバックアップ(&Q)"
void KR1Click(); // "QSOデータのリストア(&R)...": a restore ends the program
void KD3Click(); // import and merge

} // namespace nubrix
