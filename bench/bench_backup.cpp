// Backup and restore of a million-QSO log, each beside the archiver or copy
// doing the same work in the same run: "ZIP" beside `zip -6`, the exit
// backup beside `zip -1`, 7z beside `7z a -mx=5 -mmt=1`, restores beside
// `unzip -o` / `7z x -mmt=1` plus a sync of the file, the quick copy beside
// `cp` plus a sync. The window's own steps run (archive read back, synced,
// renamed; entry proven a table and put in place by the engine); its message
// boxes are answered as they come up. Prints each ratio. The CSV merge with
// duplicate check is maintenance_bench's "merge" line.
#include "bench/BenchLog.h"
#include "bench/BenchRuntime.h"
#include "engine/Nubrix50.h"
#include "maintenance/BackupHost.h"
#include "maintenance/BackupWindow.h"
#include "support/BoxAnswerer.h"

#include <QApplication>
#include <QDir>
#include <QRadioButton>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>

using namespace nubrix;
using namespace nubrix::bench;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

bool syncFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const bool ok = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0)
        ::close(fd);
    return ok;
}

// The program around the backup window: the open log, settings in memory,
// folders and files chosen in advance.
class BenchHost : public BackupHost {
public:
    explicit BenchHost(std::string dataPath) : dataPath_(std::move(dataPath)) { std::memset(&log_, 0, sizeof log_); }
    LogBlock& Log() override { return log_; }
    bool LogIsOpen() const override { return open_; }
    void CloseLog() override
    {
        NubrixClose(&log_, 0);
        open_ = false;
    }
    bool ReopenLog() override
    {
        open_ = NubrixOpen(nullptr, &log_, dataPath_.c_str(), 0) == 0;
        return open_;
    }
    QString ReadSetting(const char* key, const QString& def) override
    {
        const auto it = settings_.find(key);
        return it == settings_.end() ? def : it->second;
    }
    void WriteSetting(const char* key, const QString& value) override { settings_[key] = value; }
    void SaveSettingsFiles() override { }
    QStringList SettingsFiles() override { return {}; }
    QString MirrorFolder() override { return {}; }
    QString DefaultBackupFolder() override { return exitFolder; }
    bool MayEndProgram() override { return true; }
    bool ChooseFolder(const QString&, QString& folder) override
    {
        folder = nextFolder;
        return true;
    }
    QString ChooseFile(const QString&, const QString&, const QString&, const QString&) override { return nextFile; }

    QString exitFolder, nextFolder, nextFile;

private:
    LogBlock log_;
    std::string dataPath_;
    bool open_ = false;
    std::map<std::string, QString> settings_;
};

// The peer's shell command, timed; false when it failed.
bool run(const std::string& command, double& seconds)
{
    const auto t = Clock::now();
    const bool ok = std::system(command.c_str()) == 0;
    seconds = since(t);
    return ok;
}

std::string quoted(const std::string& s) { return "'" + s + "'"; }

void report(const char* what, double ours, double peer)
{
    std::printf("%-28s %7.2f s  peer %7.2f s  ratio %5.2f (goal 1.5)\n", what, ours, peer, ours / peer);
}

} // namespace

int main(int argc, char** argv)
{
    RuntimeFolder runtime;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int n = BenchQsoCount();
    BenchDir place("nubrix-backup-bench");
    const std::string root = place.Path(), dir = root + "/log", dataPath = dir + "/NUBRIX.MST",
                      table = dir + "/NUBRIX.qdb";
    for (const char* sub : {"/log", "/zip", "/exit", "/7z", "/copy", "/peer"})
        fs::create_directories(root + sub);
    std::printf("writing a log of %d QSOs...\n", n);
    if (!WriteBenchLog(dataPath, n) || !syncFile(table)) {
        std::fprintf(stderr, "cannot write the log\n");
        return 1;
    }
    const std::string peerDir = root + "/peer";
    BenchHost host(dataPath);
    host.exitFolder = QString::fromStdString(root + "/exit");
    if (!host.ReopenLog()) {
        std::fprintf(stderr, "cannot open the log\n");
        return 1;
    }
    testsupport::BoxAnswerer boxes;
    BackupWindow window(host, 1);
    bool ok = true;
    double peer = 0;
    auto cleanPeer = [&] {
        for (const auto& e : fs::directory_iterator(peerDir))
            fs::remove_all(e.path());
    };

    // Archives: ours beside the archiver on the same file.
    struct ArchiveStep {
        const char* Name;
        QRadioButton* Kind;
        int Mode; // ArchiveBackup's kind
        const char* Folder;
        std::string Peer;
    } steps[] = {
        {"ZIP backup", window.R3, 4, "/zip", "zip -q -6 -j " + quoted(peerDir + "/p.zip") + " " + quoted(table)},
        {"exit backup (zip -1)", window.R1, 8, "/exit",
         "zip -q -1 -j " + quoted(peerDir + "/p.zip") + " " + quoted(table)},
        {"7z backup", window.R2, 4, "/7z",
         "7z a -bd -bso0 -mx=5 -mmt=1 " + quoted(peerDir + "/p.7z") + " " + quoted(table)},
    };
    QString zipArchive, sevenArchive;
    for (auto& s : steps) {
        s.Kind->setChecked(true);
        host.nextFolder = QString::fromStdString(root + s.Folder);
        const auto t = Clock::now();
        const bool done = window.ArchiveBackup(s.Mode);
        const double ours = since(t);
        ok = run(s.Peer, peer) && done && ok;
        cleanPeer();
        if (!done) {
            std::fprintf(stderr, "%s failed\n", s.Name);
            return 1;
        }
        if (s.Kind == window.R3)
            zipArchive = window.LastArchive();
        if (s.Kind == window.R2)
            sevenArchive = window.LastArchive();
        report(s.Name, ours, peer);
    }

    // Restores of those archives: the entry proven and put in place by the engine.
    const struct {
        const char* Name;
        QString Archive;
        std::string Peer;
    } restores[] = {
        {"restore from zip", zipArchive, "unzip -q -o " + quoted(zipArchive.toStdString()) + " -d " + quoted(peerDir)},
        {"restore from 7z", sevenArchive,
         "7z x -bd -bso0 -y -mmt=1 -o" + quoted(peerDir) + " " + quoted(sevenArchive.toStdString())},
    };
    for (const auto& r : restores) {
        host.nextFile = r.Archive;
        boxes.plan = {QMessageBox::Yes};
        const auto t = Clock::now();
        const bool done = window.RestoreFromArchive() && window.Restored();
        const double ours = since(t);
        if (!done || !host.ReopenLog()) {
            std::fprintf(stderr, "%s failed\n", r.Name);
            return 1;
        }
        ok = run(r.Peer, peer) && ok;
        const auto t2 = Clock::now();
        ok = syncFile(peerDir + "/NUBRIX.qdb") && ok;
        peer += since(t2);
        cleanPeer();
        report(r.Name, ours, peer);
    }

    // The quick copy beside cp and a sync.
    host.nextFolder = QString::fromStdString(root + "/copy");
    boxes.plan = {QMessageBox::Ok};
    auto t = Clock::now();
    const bool copied = window.CopyQuickBackup();
    const double copy = since(t);
    ok = run("cp " + quoted(table) + " " + quoted(peerDir + "/NUBRIX.qdb"), peer) && ok;
    t = Clock::now();
    ok = syncFile(peerDir + "/NUBRIX.qdb") && ok;
    peer += since(t);
    if (!copied) {
        std::fprintf(stderr, "quick copy failed\n");
        return 1;
    }
    report("quick copy", copy, peer);
    if (host.LogIsOpen())
        host.CloseLog();
    if (!ok) {
        std::fprintf(stderr, "a peer command failed\n");
        return 1;
    }
    return 0;
}
