#pragma once
// The installation folder: what the folder page accepts, creating a folder
// level by level, and the free-space question.
#include <QString>
#include <cstdint>
#include <optional>

namespace nubrix {

// The text with a '/' added unless it ends with one.
QString FolderWithSlash(const QString& text);
// An absolute path that is not the root ("/" or "//").
bool IsValidInstallFolder(const QString& folderWithSlash);

enum class FolderFault { CreateFailed, FileInTheWay };
struct FolderProblem {
    QString Path; // the level without its final '/'
    FolderFault Fault;
};
// The message for a problem, as the installer shows it.
QString FolderProblemText(const FolderProblem& p);

// Creates one level (a folder path ending in '/'): nothing when it exists as
// a folder; the root counts as present.
std::optional<FolderProblem> CreateFolderLevel(const QString& folderWithSlash);
// Creates every level of the path from the root down; the first problem
// stops it.
std::optional<FolderProblem> CreateFolderLevels(const QString& folderWithSlash);

// Free bytes for an unprivileged user on the file system of path (or of
// its nearest existing parent); 0 when it cannot be told.
std::uint64_t FreeBytesAt(const QString& path);

inline constexpr std::uint64_t kLowSpaceBytes = 104857600; // 100 MiB
// The question asked when free space is below kLowSpaceBytes.
QString LowSpaceQuestion(std::uint64_t freeBytes);

} // namespace nubrix
