#pragma once
// The surroundings of the benchmarks that start the main window: home,
// settings, registry, lock and run-time folders inside the benchmark's own
// temporary folder, and a program folder with its help index.
#include <QSize>
#include <QString>
#include <initializer_list>
#include <memory>
#include <string>

namespace nubrix {
class MainWindow;
}

namespace nubrix::bench {

// Points HOME, the XDG folders and the registry root into root; call it
// before the application starts, so that nothing lands outside root.
bool PointHomeInto(const QString& root);
// "<root>/prog" with the help index the start looks for, and each of the
// subfolders (such as "/data") under root.
bool MakeProgramFolders(const QString& root, std::initializer_list<const char*> subfolders);
// Starts the program from "<root>/prog" on the log at dataPath and shows
// its main window (resized when size is valid) until it has started;
// null when the start failed.
std::unique_ptr<MainWindow> StartShownMainWindow(const QString& root, const std::string& dataPath, QSize size = {});
// The program in "<root>/prog" on a fresh bench log in "<root>/data", its
// main window at 1280 x 1024 and LOG A shown (LOG B-F too when
// allLogWindows); null, with a line naming bench, when a step failed. kset
// is the environment's switches ("KSet"); by default only LOG A at the first tick.
std::unique_ptr<MainWindow> StartWithLogWindows(const QString& root, const char* bench, bool allLogWindows,
                                                unsigned kset = 1u << 15);

} // namespace nubrix::bench
