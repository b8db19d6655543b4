// Installing one entry of the list: the per-file rules.
#include "installer/Installer.h"

#include "installer/FileCopy.h"
#include "installer/FolderRules.h"
#include "installer/InstallerUi.h"
#include "platform/MessageBox.h"

#include <QFileInfo>

namespace nubrix {

// Applies one entry of the install list to the installation folder. The destination is first
// confined to that folder, then an entry without a source deletes and any other one copies. Before
// copying, the needed sub-folders are made and two file types may bring up a message. The result
// is false when the entry could not be carried out.
bool Installer::InstallEntryNumber(int n) { return InstallOneFile(Entry(n)); }

bool Installer::InstallOneFile(const InstallEntry& e)
{
    // An entry that names a place outside the installation folder is refused.
    const auto rel = PathInsideFolder(e.Destination);
    if (!rel)
        return false;
    const QString destination = InstallFolder + *rel;
    if (e.Source.isEmpty())
        return DeleteOneFile(destination);
    // Each level is made before the one inside it, and a failure is shown to the user before the
    // entry is given up.
    for (qsizetype i = rel->indexOf(QLatin1Char('/')); i >= 0; i = rel->indexOf(QLatin1Char('/'), i + 1)) {
        if (const auto problem = CreateFolderLevel(InstallFolder + rel->left(i + 1))) {
            ui_.Message(FolderProblemText(*problem), QString::fromLatin1(kProductTitle), MB_ICONERROR);
            return false;
        }
    }
    const QString source = SetupFolder + e.Source;
    const std::int64_t sourceTime = CoarseFileTime(source);
    const std::int64_t destinationTime = CoarseFileTime(destination);
    const QString suffix = QFileInfo(e.Source).suffix();
    // A time of 0 means there is no installed file yet, so a first installation shows no notice.
    // The notice changes nothing about the copy, which follows in any case.
    if (suffix.compare(QLatin1String("mst"), Qt::CaseInsensitive) == 0 && destinationTime != 0 &&
        sourceTime >= destinationTime) {
        ui_.Message(
            QStringLiteral("NUBRIX.MST（マスターデータ）をNUBRIXW.EXE（実行ファイル）とは別のフォルダ、\r\r"
                           "または別のファイル名で管理している場合は、\r\r"
                           "最新版をインストールしても新しいマスターデータの内容が反映されません。\r\r"
                           "この場合、ユーザー自身の手でマスターデータのコピーやリネームをする必要があります。\r\r"
                           "念のためご確認ください。"),
            QString::fromLatin1(kProductTitle), MB_ICONINFORMATION);
    }
    // A copied file keeps its source's time, so an untouched one compares equal and is not asked
    // about. Edited later, say 2500 against 500 in two-second units, it is newer and the question
    // comes up.
    if (suffix.compare(QLatin1String("qsl"), Qt::CaseInsensitive) == 0 && destinationTime != 0 &&
        destinationTime > sourceTime) {
        const QString question =
            QStringLiteral("標準で付属するQSL定義ファイル、\r\r") + destination +
            QStringLiteral(
                "\r\r・・・を修正したものが存在します。\rこれに上書きして元に戻しますが、やめておきますか？\r\r"
                "※ 標準で付属するQSL定義ファイルを修正して使う場合は、必ずファイル名を変えて保存してください。");
        // The question asks whether to leave the file alone, so Yes keeps the user's version and
        // still counts as success.
        if (ui_.Message(question, QString::fromLatin1(kProductTitle), MB_YESNO | MB_ICONQUESTION) == IDYES)
            return true;
    }
    return CopyFileReplacing(source, destination);
}

} // namespace nubrix
