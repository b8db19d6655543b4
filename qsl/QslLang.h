#pragma once
// The QSL definition language: line preparation, fields, numbers, the
// command and condition tables and the run of one card over a PrintPage.
// No widget: the window that hosts a run (QslPrintWindow) gives its choices
// through QslHost and keeps the run's state in QslState.
#include "engine/LogRecords.h"
#include "qsl/QslExpand.h"
#include "qsl/QslPicture.h"
#include "qrcode/ZvkQRCode.h"

#include <QImage>
#include <QString>

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nubrix {

class PrintPage;
class ImagePage;
struct RigAntRows;
struct UserListHandle;

// ---------------------------------------------------------------- the language

inline constexpr int kQslLineMax = 510;
inline constexpr int kNoDefCommand = 0x1000000;
// The largest definition file #Load reads.
inline constexpr qint64 kDefinitionMaxBytes = 1 << 20;

// A "#" or "?" line made ready: blanks and tabs after the mark skipped,
// tabs as blanks, text after the last double quote cut. Other lines as they are.
std::string PrepareDefLine(std::string_view line);
// Fields at commas; a field that starts with a double quote is the quoted
// text ("" for one quote). The command word stays in field 1.
std::vector<std::string> SplitDefFields(std::string_view text);
// The first decimal number of field plus (or minus) one of $$U..$$Z named in it.
int ParseNumberParam(std::string_view field, const std::array<int, 6>& intVars);
// The last "#" line beginning with name (case-insensitive): the first
// integer after the word, line set to its index; kNoDefCommand when none.
int FindDefCommand(const std::vector<std::string>& lines, std::string_view name, int* line = nullptr);
// Where a false condition on line continues (the index of the next line to run).
int FindConditionEnd(const std::vector<std::string>& lines, int line);
// The command words in matching order; index into it, -1 when none.
int MatchDefCommand(std::string_view text, std::size_t* wordLength = nullptr);
int MatchDefCondition(std::string_view text, std::size_t* wordLength = nullptr);
// A definition file's lines (CP932, CR LF or LF). False when unreadable.
bool LoadDefinitionLines(const QString& path, std::vector<std::string>& lines);
// A name of a definition made a path: "\" is a separator; a name without
// a leading "/" is taken from folder.
QString DefinitionRelativePath(std::string_view name, const QString& folder);

// ---------------------------------------------------------------- a run's state

// Where the drawing of the canvas stays from card to card.
struct QslDrawState {
    std::string FontName = "Noto Sans CJK JP";
    int FontSize = 10; // points
    int FontStyle = 0; // 1 bold, 2 italic, 4 underline, 8 strike-out
    std::uint32_t FontColor = 0; // 0x00BBGGRR
    int PenWidth = 0; // as #LineS gave it
    int PenStyle = 0;
    std::uint32_t PenColor = 0;
};

// One entry of the print work table.
struct QslWorkEntry {
    std::string StationKey; // the bureau key (7 bytes)
    int RecNo = 0; // 0 = end
};

struct QslState {
    // The definition.
    std::vector<std::string> DefLines;
    std::vector<std::string> SavedDefLines;
    QString DefPath;
    QString ProgramDir; // "AdifOut.adi", #Load and relative names
    QString EditorPath; // the editor's file while the editor is shown
    // Options of the window's controls.
    int SpinX = 0, SpinY = 0; // 0.1 mm
    bool QslC1 = false; // Rig/Ant confirmation
    bool QslC2 = false; // continuous printing
    bool QslC6 = false; // ignore the Rig/Ant frequency
    std::string CoBox1; // "!Co"
    std::string VersionText; // "!Vr"
    std::string OwnCallsign; // "!Ca" and #QRCode without a callsign
    std::optional<SystemTime> Now;
    // The log and the tables.
    LogBlock* Log = nullptr;
    RigAntRows* Rig = nullptr;
    UserListHandle* UserList = nullptr;
    char NonRcv = 'N'; // TheEnvSettings.NonRcv
    std::vector<QslWorkEntry> PrintWorkTable;
    int CurIndex = -1;
    bool Running = false;
    // Card variables.
    std::array<std::string, 20> StrVar;
    std::array<int, 6> IntVar{};
    int ForcedRigRow = 0;
    std::string MarkText;
    bool MarkEnabled = true;
    bool NoPageBreak = false;
    int PreviewRight = 0;
    // Per run.
    int OutputCount = 0;
    int DrawCount = 0;
    int AdifMode = 0; // 1 #Adif, 2 #AdifJ
    QString AdifPath;
    std::FILE* AdifFile = nullptr;
    // The QR library.
    MkZvkQRCodeProc QrFunc = nullptr;
    QString QrBmpPath;
    // The canvas.
    QslDrawState Draw;
    QslPictureCache Pictures;
    // Marks a single card asked for, written once its document ended well.
    std::vector<int> PendingMarks;
};

// What the window gives a run; the defaults do what a run without a window needs.
class QslHost {
public:
    virtual ~QslHost() = default;
    // Texts are CP932. Returns the button pressed (1 OK).
    virtual int ShowMessage(const std::string& text, const std::string& caption, unsigned flags);
    // The definition editor shows line (0-based) selected.
    virtual void SelectDefinitionLine(int line) { (void)line; }
    virtual void RecordSentMark(int recNo, int index) { (void)recNo, (void)index; }
    virtual bool IsQslStateWanted() { return true; }
    virtual int FilterQslCard(const std::string& filter, int index)
    {
        (void)filter, (void)index;
        return 1;
    }
    virtual void ShowCurrentQso() { }
    // The operator's Rig/Ant row, -1 when cancelled.
    virtual int ChooseRigAntRow(bool choose);
    virtual void SetBusy(bool busy) { (void)busy; }
    virtual bool Landscape() const { return false; }
    virtual void SetLandscape(bool landscape) { (void)landscape; }

    QslState* State = nullptr;
};

// Runs DefLines for the current QSO of state.Log. printer is the print
// canvas (may be null when print is false), preview the picture.
class QslInterpreter {
public:
    QslInterpreter(QslState& state, QslHost& host, PrintPage* printer, ImagePage* preview);
    bool Run(bool print, bool quick);
    // The preview picture for w x h (0.1 mm; w < 0 a 200 mm sheet with its left half marked).
    void PreparePreviewImage(int w, int h);

private:
    struct Card;
    bool runLines(Card& c);
    bool command(Card& c, const std::string& text);
    bool condition(Card& c, const std::string& text);
    bool paramError(Card& c, const std::string& text);
    bool unknown(Card& c);
    void message(Card& c, const std::string& text, const std::string& caption, unsigned flags);
    std::string expand(Card& c, std::string_view text);
    PrintPage* target(Card& c);
    int devX(Card& c, int n, bool offset = true);
    int devY(Card& c, int n, bool offset = true);
    void applyFont(Card& c, QPainter& p, int angle = 0);
    void applyPen(Card& c, QPainter& p);
    int textWidth(Card& c, const std::string& text);
    int textHeight(Card& c);
    void drawText(Card& c, int x, int y, const std::string& text, int angle = 0);
    bool picture(Card& c, const std::vector<std::string>& f, bool jpeg, const QString& knownPath = {});
    bool qrCode(Card& c, std::vector<std::string> f, bool plain, char kind);
    bool readNext(Card& c, char kind, const std::string& text);
    bool writeAdifLine(Card& c, std::string text);
    bool openAdif(Card& c, const std::string& text);
    bool jumpTo(Card& c, const std::string& text);
    void mark(Card& c, int recNo);
    QString pictureFolder() const;

    QslState& st_;
    QslHost& host_;
    PrintPage* printer_;
    ImagePage* preview_;
};

// The QR library: libZvkQRCode.so in dirs (the program's folder first),
// then where the loader looks. Null with the message when missing or
// older than 104. The handle stays open while the process lives.
struct QrBinding {
    void* Library = nullptr;
    MkZvkQRCodeProc Func = nullptr;
    std::string Error; // CP932 message, empty when bound
    int Version = 0;
};
QrBinding BindQrLibrary(const QStringList& dirs);
void ReleaseQrLibrary(QrBinding& binding);
// A folder of this process for QR pictures ("QR$Code.bmp").
QString QrBitmapPath();

// Texts of the language's messages (CP932).
std::string QslText(const char* utf8);

} // namespace nubrix
