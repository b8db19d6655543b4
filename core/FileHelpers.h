#pragma once
// Numbers and files: the program's random numbers, file sizes, copies that
// keep the window alive and free disk space.
#include <QString>
#include <cstdint>

namespace nubrix {

extern std::uint32_t RandomSeed;
std::uint32_t NextRandom();
// Paths are file-system names (QString), not stored texts.
long long GetFileSizeByName(const QString& path);
// Copies in 64 KiB blocks, pumping events between them, and syncs the copy;
// a failed copy leaves no partial target behind.
bool CopyFileWithPump(const QString& source, const QString& target);
long long DiskFreeBytes(const QString& path);

} // namespace nubrix
