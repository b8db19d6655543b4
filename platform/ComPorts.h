#pragma once
// COM port numbers and the devices they stand for: COM<n> is a link of that
// name in the COM folder, else /dev/ttyS<n-1>. The folder is $NUBRIX_COM_DIR,
// else ~/.config/Nubrix/com.
#include <string>
#include <vector>

namespace nubrix {

std::string ComPortFolder();
// The device path of COM<n>.
std::string ComPortPath(int n);

struct ComPortLink {
    int number = 0;      // n of COM<n>
    std::string target;  // where the link points (may not exist)
};
// The COM<n> links of the folder, by number.
std::vector<ComPortLink> ComPortLinks();

} // namespace nubrix
