#pragma once
// Opening documents, folders, web and mail addresses with the desktop's
// handlers, and starting programs.
#include <QString>

namespace nubrix {

// Above 0 while a shell open, a transfer or the licence window runs; the
// main window refuses to close meanwhile. A count, so that the first of two
// overlapping users to end does not unblock the other.
extern int CloseBlocked;

// Holds CloseBlocked raised for its lifetime; Release ends it early, once.
class CloseBlockGuard {
public:
    CloseBlockGuard() { ++CloseBlocked; }
    ~CloseBlockGuard() { Release(); }
    CloseBlockGuard(const CloseBlockGuard&) = delete;
    CloseBlockGuard& operator=(const CloseBlockGuard&) = delete;
    void Release()
    {
        if (held_) {
            held_ = false;
            --CloseBlocked;
        }
    }

private:
    bool held_ = true;
};

// Result codes in the classic shell-open manner: above 32 is success.
inline constexpr int kShellOk = 42;
inline constexpr int kShellFileNotFound = 2;
inline constexpr int kShellNoAssociation = 31;

// Opens target without any message: a text holding ".exe " starts that
// program with the rest as its parameters; an address with a scheme
// ("https://", "mailto:") or an existing file or folder opens with its
// handler. Returns a code as above.
int ShellOpenQuiet(const QString& target);

// The same, with CloseBlocked raised meanwhile; a failure shows
// "起動できません。（エラーNo%d）" with the target as caption. True on success.
bool ShellOpen(const QString& target);

} // namespace nubrix
