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
    bool Silent = false; // no message box; LastMessage is still set

    // Why the last request failed, as the message's last line; and the
    // whole message it showed (or would have shown).
    QString LastReason;
    QString LastMessage;

    void Clear();
    // 200 or the status received, 1 when there was no access or the body
    // came incomplete, 3 when the file could not be written. A request on a
    // busy object returns 1 at once.
    int Request(const std::string& url, const std::optional<std::string>& post = std::nullopt);

    static std::string SjisToEuc(std::string_view t) { return nubrix::SjisToEuc(t); }
    static std::string EucToSjis(std::string_view t) { return nubrix::EucToSjis(t); }
    static std::string UrlEncode(std::string_view t) { return nubrix::UrlEncode(t); }
    static std::string Utf8ToAnsi(std::string_view t) { return nubrix::Utf8ToAnsi(t); }

private:
    void report(int result, const QString& url);
};

// The URL up to and including its last "/", as the messages show it.
QString UrlUpToLastSlash(const QString& url);

} // namespace nubrix
