#pragma once
// The shared data files some tests read (NUBRIX_SHARED_DATA, the folder
// ../shared/data beside the tree). A test that needs them says so first
// with NUBRIX_NEED_SHARED_DATA: when the folder or a file is missing the
// test is skipped at once with the reason, instead of running on empty
// data, where a dialog waiting for rows that never come would hold the
// program until the test timeout.
#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>

namespace testsupport {

// Empty when the folder holds every named file; else what is missing.
inline std::string MissingSharedData(const std::string& folder, std::initializer_list<const char*> names)
{
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec))
        return "the shared data folder " + folder + " is missing";
    std::string missing;
    for (const char* name : names)
        if (!std::filesystem::is_regular_file(folder + "/" + name, ec))
            missing += (missing.empty() ? "" : ", ") + std::string(name);
    return missing.empty() ? std::string() : "missing in the shared data folder " + folder + ": " + missing;
}

} // namespace testsupport

// In a test body or SetUp: skips the test unless every named file is in
// the shared data folder.
#define NUBRIX_NEED_SHARED_DATA(...)                                                                      \
    do {                                                                                                  \
        if (const std::string nubrixMissing_ = ::testsupport::MissingSharedData(NUBRIX_SHARED_DATA, {__VA_ARGS__}); \
            !nubrixMissing_.empty())                                                                      \
            GTEST_SKIP() << nubrixMissing_;                                                               \
    } while (0)
