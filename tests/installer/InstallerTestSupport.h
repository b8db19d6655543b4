#pragma once
// What the installer tests share: a script of answers in place of the
// dialogs, a temporary home with its XDG folders, and a staged release folder.
#include "installer/InstallerUi.h"
#include "platform/MessageBox.h"
#include "support/Wait.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <deque>
#include <gtest/gtest.h>
#include <map>
#include <memory>

namespace installertest {

struct ScriptedUi : nubrix::InstallerUi {
    std::deque<int> Answers; // message boxes; empty: the first button
    std::deque<FileAnswer> FileAnswers; // file questions; empty: No
    QStringList Messages, FileQuestions;

    int Message(const QString& text, const QString&, unsigned flags) override
    {
        Messages << text;
        if (!Answers.empty()) {
            const int a = Answers.front();
            Answers.pop_front();
            return a;
        }
        const unsigned kind = flags & 7;
        return kind == nubrix::MB_YESNO || kind == nubrix::MB_YESNOCANCEL ? nubrix::IDYES : nubrix::IDOK;
    }
    FileAnswer AskDeleteFile(const QString& text) override
    {
        FileQuestions << text;
        if (FileAnswers.empty())
            return FileAnswer::No;
        const FileAnswer a = FileAnswers.front();
        FileAnswers.pop_front();
        return a;
    }
};

// A home of its own for one test: HOME, the XDG folders (with a desktop
// folder named in user-dirs.dirs) and the runtime folder of the locks.
class TempHome {
public:
    TempHome()
    {
        const QString h = dir_.path();
        for (const char* v : kVars)
            saved_[v] = qgetenv(v);
        set("HOME", h);
        set("XDG_DATA_HOME", h + QStringLiteral("/.local/share"));
        set("XDG_CONFIG_HOME", h + QStringLiteral("/.config"));
        set("XDG_RUNTIME_DIR", h + QStringLiteral("/run"));
        set("TMPDIR", h + QStringLiteral("/tmp"));
        for (const char* sub : {"/.local/share", "/.config", "/run", "/tmp", "/Arbeitsfläche"})
            QDir().mkpath(h + QString::fromUtf8(sub));
        QFile::setPermissions(h + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile f(h + QStringLiteral("/.config/user-dirs.dirs"));
        if (f.open(QIODevice::WriteOnly))
            f.write("XDG_DESKTOP_DIR=\"$HOME/Arbeitsfläche\"\n");
    }
    ~TempHome()
    {
        for (const auto& [k, v] : saved_) {
            if (v.isNull())
                qunsetenv(k.c_str());
            else
                qputenv(k.c_str(), v);
        }
    }
    QString Path() const { return dir_.path(); }
    QString Desktop() const { return dir_.path() + QStringLiteral("/Arbeitsfläche/"); }
    QString Applications() const { return dir_.path() + QStringLiteral("/.local/share/applications/"); }

private:
    static void set(const char* name, const QString& value) { qputenv(name, QFile::encodeName(value)); }
    static constexpr const char* kVars[] = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "TMPDIR"};
    QTemporaryDir dir_;
    std::map<std::string, QByteArray> saved_;
};

// The release folder as `cmake --install` stages it from this build.
inline QString StageRelease(const QString& folder)
{
    QProcess p;
    p.start(QStringLiteral("cmake"),
            {QStringLiteral("--install"), QStringLiteral(NUBRIX_BUILD_DIR), QStringLiteral("--prefix"), folder});
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        return QString::fromUtf8(p.readAllStandardError());
    return {};
}

inline QByteArray Sha256(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    return h.result().toHex();
}

inline bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

inline QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// desktop-file-validate's verdict: empty when the file passes.
inline QString Validate(const QString& path)
{
    QProcess p;
    p.start(QStringLiteral("desktop-file-validate"), {path});
    if (!p.waitForFinished(30000))
        return QStringLiteral("desktop-file-validate did not end");
    if (p.exitCode() != 0)
        return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    return {};
}

} // namespace installertest
