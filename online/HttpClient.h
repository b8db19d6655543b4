#pragma once
// HttpDownload: one HTTP(S) GET or POST at a time, waited for on the GUI
// thread, with the body delivered into Text or streamed into a file that
// replaces its target only when the transfer is complete.
#include "online/HttpText.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace nubrix {

// What every client reads from the settings: the default User-Agent and a
// PEM file of extra certificate authorities (section Web, CaFile).
struct HttpOptions {
    QString AppTitle;
    QString CaFile;
};
HttpOptions& httpOptions();

// What a transfer fetches decides how long it may take and how large it may
// be: a page or a server's answer, a data list, a program file.
enum class HttpKind { Page, List, File };
struct HttpLimits {
    std::int64_t maxBytes;
    int deadlineMs; // from the request to the body's end
};
HttpLimits HttpLimitsOf(HttpKind kind);

class HttpDownload {
public:
    explicit HttpDownload(int slot = 0) : Slot(slot) { }
    HttpDownload(const HttpDownload&) = delete;
    HttpDownload& operator=(const HttpDownload&) = delete;

    static constexpr int kAccessFailed = 1;
    static constexpr int kFileFailed = 3;

    int Slot = 0;
    bool Busy = false;
    bool Finished = false; // the body was read to its end
    std::string Text; // text mode: the body, appended to
    QString FileName; // file mode: the file the body replaces
    std::string UserName, Password;
    std::int64_t ContentLength = 0; // from the answer; 0 when it gave none
    // After each block written: bytes so far and ContentLength (0 = unknown).
    std::function<void(std::int64_t done, std::int64_t total)> OnProgress;
    bool ToFile = false;
    int TimeoutMs = 60000; // the longest time without any progress
    // Page in text mode, File in file mode unless set; the limits of the
    // kind, or these when above 0.
    std::optional<HttpKind> Kind;
    std::int64_t MaxBytes = 0;
    int DeadlineMs = 0;
    bool Silent = false; // no message box; LastMessage is still set
    bool Cancelled = false; // the last request was ended by Cancel

    // Why the last request failed, as the message's last line; and the
    // whole message it showed (or would have shown).
    QString LastReason;
    QString LastMessage;

    void Clear();
    // 200 or the status received, 1 when there was no access or the body
    // came incomplete, 3 when the file could not be written. A request on a
    // busy object returns 1 at once.
    int Request(const std::string& url, const std::optional<std::string>& post = std::nullopt);
    // Ends the running request at once (result 1, no message box); nothing
    // when none runs.
    void Cancel();

    static std::string SjisToEuc(std::string_view t) { return nubrix::SjisToEuc(t); }
    static std::string EucToSjis(std::string_view t) { return nubrix::EucToSjis(t); }
    static std::string UrlEncode(std::string_view t) { return nubrix::UrlEncode(t); }
    static std::string Utf8ToAnsi(std::string_view t) { return nubrix::Utf8ToAnsi(t); }

private:
    void report(int result, const QString& url);
    std::function<void()> cancel_;
};

// Cancels every running request: the end of the program does not wait.
void CancelAllTransfers();

// The URL up to and including the last "/" of its path, as the messages
// show it.
QString UrlUpToLastSlash(const QString& url);

} // namespace nubrix
