#pragma once
// The list of serial ports, each with a note whether it can be opened now,
// for the environment settings' port-list button. Texts are CP932.
#include <functional>
#include <string>
#include <vector>

namespace nubrix {

// Where port names come from: each "<description> (COMn)".
using ComPortSource = std::function<std::vector<std::string>()>;

// The serial devices the system knows (those at /dev/ttyS<n-1>) and the COM
// links, as "<description> (COMn)".
std::vector<std::string> SystemComPortNames();

// Appends one line per port that has a COM number, the note after its name;
// the number of lines added. The source is SystemComPortNames unless given.
int EnumComPorts(std::vector<std::string>& list, const ComPortSource& source = {});

// text holds "COM" and a number somewhere; appends the availability note.
void CheckComPort(std::string& text);

} // namespace nubrix
