// The main window's menu bar: File, Search, View, LOG, Options and Help, each
// item wired to its command; items of tools not built yet stay disabled.
#include "core/MainWindow.h"

#include "core/EnvSettings.h"
#include "core/InputWindow.h"
#include "platform/Help.h"
#include "platform/Shell.h"
#include "platform/TextCodec.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>

namespace nubrix {

namespace {

// Builds the menu bar in one pass and ties the items to their commands. Small local helpers create
// menus and items and give each an object name, by which other methods find it later. Commands of
// separate tools run through hooks that may be empty. For part of them UpdateHookItems disables
// the item until the hook is set, while the others stay enabled and test the hook when clicked.
// The link items are added near the end by BuildLinkItems, and the hook states are applied last.
const QString kNotYet = QStringLiteral("この機能はまだありません");

// Has to be called while the click is handled, since triggered itself does not report the modifier
// keys.
bool shiftHeld() { return QApplication::keyboardModifiers() & Qt::ShiftModifier; }

} // namespace

// The order of the calls is the order on the screen. Later steps also rely on earlier ones: an
// item has to exist before findChild can enable it, connect it or place another one beside it.
void MainWindow::buildMenus()
{
    QMenuBar* bar = menuBar();
    // Lookups go by the object name, so the shown text can change freely while the name cannot.
    auto menu = [&](const char* name, const QString& text) {
        QMenu* m = bar->addMenu(text);
        m->setObjectName(QString::fromLatin1(name));
        return m;
    };
    // The slot is generic, so a lambda or a member function will do. With this window as the
    // context, Qt drops the connection when the window is destroyed.
    auto item = [&](QMenu* m, const char* name, const QString& text, auto slot) {
        QAction* a = addItem(m, name, text);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    // An item whose tool comes later: its hook, disabled until set.
    auto hooked = [&](QMenu* m, const char* name, const QString& text, auto slot) {
        // The property does not disable anything here. UpdateHookItems works from its own table,
        // so a new hooked item needs a row there as well.
        QAction* a = item(m, name, text, slot);
        a->setProperty("NeedsHook", true);
        return a;
    };

    QMenu* file = menu("KF2", QStringLiteral("ファイル(&F)"));
    connect(file, &QMenu::aboutToShow, this, &MainWindow::KF2Click);
    item(file, "KO1", QStringLiteral("QSOデータを開く(&O)..."), [this] { KO1Click(); });
    file->addSeparator();
    // The backup commands share one hook, and the number tells them apart: 1 backup, 4 ZIP, 3
    // copy, 0 restore. The hook is called without a test because the item cannot be clicked while
    // it is empty.
    hooked(file, "KB1", QStringLiteral("バックアップ(&B)..."), [] { ShowBackupWindow(1); });
    hooked(file, "QZ1", QStringLiteral("クイックバックアップ（ZIP）(&Z)"), [] { ShowBackupWindow(4); });
    hooked(file, "QC2", QStringLiteral("クイックバックアップ（コピー）(&C)"), [] { ShowBackupWindow(3); });
    hooked(file, "KR1", QStringLiteral("リストア(&R)..."), [this] {
        if (ShowBackupWindow(0)) {
            // Set before close, so that InputWindowsCloseQuery answers true at once instead of
            // asking about unfinished entries.
            ExitRequested = 1;
            close();
        }
    });
    file->addSeparator();
    const char* lists[3] = {"UV0", "UV1", "UV2"};
    const QString listTexts[3] = {QStringLiteral("ユーザーリスト(&U)..."), QStringLiteral("テキストデータ&V..."),
                                  QStringLiteral("テキストデータ&W...")};
    // The number is captured by value, as the loop is long over when the item is clicked. The mark
    // shows whether the list is open, and OpenUserList and UV0Click keep it in step.
    for (int n = 0; n < 3; ++n)
        item(file, lists[n], listTexts[n], [this, n] { UV0Click(n); })->setCheckable(true);
    file->addSeparator();
    hooked(file, "JP1", QStringLiteral("QSLカード画像を開く(&J)..."), [] { OpenQslImageViewer(); });
    // The two memo items are not in the table of UpdateHookItems and stay enabled without a memo
    // tool, so their handlers have to test the hook themselves.
    item(file, "N18", QStringLiteral("コールサインのメモ(&M)"), [] {
        if (ShowTextMemo && TheMainWindow)
            ShowTextMemo(0, TheMainWindow->ActiveCallsign());
    });
    item(file, "N20", QStringLiteral("JCC/Gのメモ(&G)"), [] {
        if (ShowTextMemo && TheMainWindow)
            ShowTextMemo(1, TheMainWindow->ActiveCode());
    });
    file->addSeparator();
    addItem(file, "R21", QStringLiteral("共有データの再表示(&R)"))->setVisible(false);
    file->addSeparator();
    item(file, "KX1", QStringLiteral("終了(&X)"), [this] { close(); });

    QMenu* search = menu("KS1", QStringLiteral("検索(&S)"));
    // The hook is tested at the click, so a tool may set it after the menu has been built.
    connect(addItem(search, "KF1", QStringLiteral("複合条件検索")), &QAction::triggered, this, [] {
        if (KF1Click)
            KF1Click();
    });
    search->addSeparator();
    item(search, "KC1", QStringLiteral("コールサイン検索(&C)..."), [this] { KC1Click(); });
    item(search, "KJ1", QStringLiteral("JCC/G検索(&J)..."), [this] { KJ1Click(); });
    item(search, "KR2", QStringLiteral("レコード番号で検索(&N)..."), [this] { KR2Click(); });
    search->addSeparator();
    item(search, "V1", QStringLiteral("メインウインドウから検索(&F)..."), [this] { V1Click(); });
    item(search, "S2", QStringLiteral("次を検索（古い方へ）(&D)"), [this] { S2Click(); });
    item(search, "P1", QStringLiteral("前を検索（新しい方へ）(&U)"), [this] { P1Click(); });
    // Both go on from the last text; there is none yet.
    for (const char* name : {"S2", "P1"})
        findChild<QAction*>(QString::fromLatin1(name))->setEnabled(false);
    // Substring searches and QSL lists; the menu Tag is the kind.
    search->addSeparator();
    // A row with a null name stands for a separator. The list flag chooses the hook, so a kind has
    // meaning only together with it: KA1 runs KK3Click(1), whereas KQ4 runs KQ3Click(1).
    const struct {
        const char* name;
        const char* text;
        int kind;
        bool list;
    } kinds[] = {
        {"KK3", "コールサイン部分文字列検索", 0, false},
        {"KA1", "氏名の部分文字列検索", 1, false},
        {"KQ2", "QTHの部分文字列検索", 2, false},
        {"KR3", "Remarksの部分文字列検索", 3, false},
        {"KM4", "QSL受領マーク", 10, false},
        {nullptr, nullptr, 0, false},
        {"KQ4", "QSL受領／発行状況一覧", 1, true},
        {"KQ3", "QSL未着一覧", 2, true},
        {"KQ5", "QSL未着コールサイン順一覧（QSL受領チェック用）", 4, true},
    };
    for (const auto& l : kinds) {
        if (!l.name) {
            search->addSeparator();
            continue;
        }
        QAction* a = addItem(search, l.name, QString::fromUtf8(l.text));
        a->setData(l.kind);
        // Both values are copied, because the table is gone by the time an item is clicked.
        connect(a, &QAction::triggered, this, [kind = l.kind, list = l.list] {
            // Looks at the hook's present value, so one set later is found, and an empty one makes
            // the click do nothing.
            const auto& run = list ? KQ3Click : KK3Click;
            if (run)
                run(kind);
        });
    }

    QMenu* view = menu("KV3", QStringLiteral("表示(&V)"));
    connect(view, &QMenu::aboutToShow, this, &MainWindow::KV3Click);
    addItem(view, "N25", QStringLiteral("新しいデータを上に表示(&N)"))->setCheckable(true);
    addItem(view, "nQSL1", QStringLiteral("nQSL/User欄を表示(&Q)"))->setCheckable(true);
    view->addSeparator();
    const char* viewers[3] = {"KU0", "KU1", "KU2"};
    const QString viewerTexts[3] = {QStringLiteral("ユーザーリストの表示(&U)..."),
                                    QStringLiteral("テキストデータVの表示(&V)..."),
                                    QStringLiteral("テキストデータWの表示(&W)...")};
    // The three items depend on the same hook, and n tells the viewer which list is meant.
    for (int n = 0; n < 3; ++n)
        hooked(view, viewers[n], viewerTexts[n], [this, n] { KU0Click(n); });
    // Awards: the tools behind these items set their handlers at start-up.
    view->addSeparator();
    // Not a hooked item: it stays enabled, and a click does nothing until a handler is set.
    connect(addItem(view, "KW1", QStringLiteral("Wkd/Cfmマスターデータ集計(&M)...")), &QAction::triggered, this, [] {
        if (WkdCfmClick)
            WkdCfmClick();
    });
    hooked(view, "KW2", QStringLiteral("Wkd/Cfmリスト(&K)..."), [this] {
        if (InputWindow* edit = InputWindows[kEditWindowNo])
            edit->close();
        ShowAreaList();
    });
    hooked(view, "KE2", QStringLiteral("コールエリア別QSO数(&E)..."), [] { ShowCallAreaCounts(); });
    connect(addItem(view, "KM3", QStringLiteral("マスターデータの一覧表示(&L)...")), &QAction::triggered, this, [] {
        if (KM3Click)
            KM3Click();
    });
    connect(addItem(view, "BM2", QStringLiteral("バンド・モード別(&B)...")), &QAction::triggered, this, [] {
        if (BM2Click)
            BM2Click();
    });
    hooked(view, "A1", QStringLiteral("ウォッチデータ(&A)..."), [] { ShowWatchData(); });
    view->addSeparator();
    QMenu* inputs = view->addMenu(QStringLiteral("入力ウインドウ(&I)"));
    inputs->setObjectName(QStringLiteral("InWin"));
    // The number is the tag of KD1Click: 0 shifts each further window by 20 pixels, 1 leaves them
    // at one position.
    item(view, "KD1", QStringLiteral("入力ウインドウを重ねて表示(&C)"), [this] { KD1Click(0); })->setData(0);
    item(view, "KO2", QStringLiteral("入力ウインドウを同じ位置に表示(&S)"), [this] { KD1Click(1); })->setData(1);
    view->addSeparator();
    item(view, "DK1", QStringLiteral("選択データのコールで重複チェック(&D)"), [this] { DK1Click(); });
    item(view, "A2", QStringLiteral("次の入力ウインドウ(&A)"), [this] { A2Click(); });
    // The window list under the name of the data in use, or under a plain
    // caption when the name is not to be shown; both hold the same items.
    QMenu* dbs = menu("DbsDat", QStringLiteral("&LOG"));
    connect(dbs, &QMenu::aboutToShow, this, &MainWindow::DbsDatClick);
    QMenu* plain = menu("KI3", QStringLiteral("&LOG"));
    connect(plain, &QMenu::aboutToShow, this, &MainWindow::DbsDatClick);
    // Starts hidden, so that the bar does not show two LOG menus side by side.
    plain->menuAction()->setVisible(false);
    // The number in the object name is the slot that LOG_AClick takes, and the letter follows from
    // it: i = 0 gives InWin0 and LOG-[A], i = 5 gives InWin5 and LOG-[F].
    for (int i = 0; i < 6; ++i) {
        const QString text = QStringLiteral("LOG-[&%1]").arg(QChar('A' + i));
        item(inputs, qPrintable(QStringLiteral("InWin%1").arg(i)), text, [this, i] { LOG_AClick(i); });
        // One action sits in both LOG menus, so a change to its mark or state shows in either. The
        // InWin items are actions of their own and have to be updated separately.
        plain->addAction(item(dbs, qPrintable(QStringLiteral("DbsDat%1").arg(i)), text, [this, i] { LOG_AClick(i); }));
    }

    QMenu* options = menu("KO3", QStringLiteral("オプション(&O)"));
    hooked(options, "KK1", QStringLiteral("環境設定(&K)..."), [this] { KK1Click(); });
    hooked(options, "INSet1", QStringLiteral("入力ウインドウの設定(&I)..."), [this] { INSet1Click(); });
    options->addSeparator();
    QMenu* maint = options->addMenu(QStringLiteral("データの保守(&D)"));
    maint->setObjectName(QStringLiteral("KD2"));
    hooked(maint, "KD3", QStringLiteral("データの取り込み・結合(&I)..."), [this] {
        SharedModeWarning();
        ShowImportWindow();
        // The import can ask for the program to end by way of ExitRequested, which is acted on
        // only after its call has returned.
        if (ExitRequested)
            close();
    });
    hooked(maint, "C1", QStringLiteral("一括置換(&C)..."), [] { ShowBulkReplaceWindow(); });
    maint->addSeparator();
    item(maint, "KX2", QStringLiteral("インデックスファイルの再作成(&X)..."), [this] { KX2Click(); });
    item(maint, "KS2", QStringLiteral("日付時間順ソート(&S)..."), [this] { KS2Click(); });
    item(maint, "R1", QStringLiteral("QSOデータ一括削除(&R)..."), [this] { R1Click(); });
    // Follows the same order as the import: warning first, then the tool, then the exit if one was
    // asked for.
    hooked(maint, "N17", QStringLiteral("項目の桁数変更(&W)..."), [this] {
        SharedModeWarning();
        ShowFieldWidthWindow();
        if (ExitRequested)
            close();
    });
    hooked(maint, "QC1", QStringLiteral("QSOデータのチェック(&Q)..."), [] { ShowDataChecker(); });
    maint->addSeparator();
    hooked(maint, "KM1", QStringLiteral("マスターデータの編集(&M)..."), [] { ShowMasterEditor(); });
    item(maint, "KT2", QStringLiteral("マスターデータのQTHを転送(&T)..."), [this] { KT2Click(); });
    item(maint, "N19", QStringLiteral("マスターデータをテキスト出力(&O)..."), [this] { N19Click(); });
    options->addSeparator();
    // Both print items share one hook and differ in the flag they pass; KQ12 exists as an action
    // but is not shown in the menu.
    hooked(options, "KQ1", QStringLiteral("QSLカード印刷(&P)..."), [] { KQ1Click(true); });
    hooked(options, "KQ12", QStringLiteral("QSLカード印刷"), [] { KQ1Click(false); })->setVisible(false);
    hooked(options, "KM2", QStringLiteral("CQマシン(&Q)..."), [] { ShowCqMachine(); });
    options->addSeparator();
    item(options, "B1", QStringLiteral("別のコールサイン用にインストール(&C)..."), [this] { B1Click(); });
    item(options, "N24", QStringLiteral("ウインドウ位置の初期化(&W)"), [this] { N24Click(); });

    QMenu* help = menu("KH1", QStringLiteral("ヘルプ(&H)"));
    QAction* contents = addItem(help, "KI1", QStringLiteral("目次(&C)"));
    contents->setShortcut(QKeySequence(Qt::Key_F1));
    connect(contents, &QAction::triggered, this, [] { HelpDispatch(HH_DISPLAY_TOPIC, 0); });
    help->addSeparator();
    // The links start without text and hidden. The number n is the tag with which H1Click picks
    // the address from URL1 and the bit n + 1 in AutoOpenFlags.
    for (int n = 0; n < kUserLinks; ++n) {
        QAction* h = addItem(help, qPrintable(QStringLiteral("H%1").arg(n)), QString());
        h->setData(n);
        h->setVisible(false);
        connect(h, &QAction::triggered, this, [this, n] { H1Click(n, shiftHeld()); });
    }
    // Tags 20 and 21 have to stay outside 0 to kUserLinks - 1, because H1Click tests for user
    // links first. Tag 20 looks up a callsign, 21 a locator.
    item(help, "QRZ1", QStringLiteral("コールサインのデータベース(&Z)"), [this] { H1Click(20); })->setData(20);
    item(help, "AprsA1", QStringLiteral("APRSマップ(&P)"), [this] { H1Click(21); })->setData(21);
    help->addSeparator();
    // Gets no command here; BuildLinkItems finds it by name and connects it, so it must be added
    // before that call.
    addItem(help, "QA3", QStringLiteral("無線局免許状情報検索(&M)"))->setCheckable(true);
    addItem(help, "ALL1", QStringLiteral("FT8連携(&8)"))->setCheckable(true);
    BuildLinkItems(help);
    // Comes last, so that the hooked items already exist when their states are set.
    UpdateHookItems();
}

// Brings the items into line with the hooks as they are now. Nothing watches the hooks here, so
// this has to run again after one is set or cleared, or its item keeps the old state.
void MainWindow::UpdateHookItems()
{
    // Several rows may go by one hook, as the backup items do. KK1 and INSet1 call methods of the
    // window, yet they are enabled by the dialog hooks named in their rows.
    const struct {
        const char* name;
        bool set;
    } items[] = {
        {"KB1", bool(ShowBackupWindow)},
        {"QZ1", bool(ShowBackupWindow)},
        {"QC2", bool(ShowBackupWindow)},
        {"KR1", bool(ShowBackupWindow)},
        {"JP1", bool(OpenQslImageViewer)},
        {"KU0", bool(ShowUserListViewer)},
        {"KU1", bool(ShowUserListViewer)},
        {"KU2", bool(ShowUserListViewer)},
        {"KW2", bool(ShowAreaList)},
        {"KE2", bool(ShowCallAreaCounts)},
        {"A1", bool(ShowWatchData)},
        {"KD3", bool(ShowImportWindow)},
        {"C1", bool(ShowBulkReplaceWindow)},
        {"N17", bool(ShowFieldWidthWindow)},
        {"QC1", bool(ShowDataChecker)},
        {"KM1", bool(ShowMasterEditor)},
        {"KQ1", bool(KQ1Click)},
        {"KQ12", bool(KQ1Click)},
        {"KM2", bool(ShowCqMachine)},
        {"KK1", bool(ShowEnvSettingsDialog)},
        {"INSet1", bool(ShowInputSettingsDialog)},
    };
    for (const auto& i : items) {
        // A name without an item is skipped, so a call before the menus are complete does no harm.
        QAction* a = findChild<QAction*>(QString::fromLatin1(i.name));
        if (!a)
            continue;
        a->setEnabled(i.set);
        // An empty tip removes the notice, and Qt falls back to the item's text.
        a->setToolTip(i.set ? QString() : kNotYet);
    }
    // Qt menus do not show tooltips unless told to, so without this the notice on disabled items
    // would stay unseen. The search is recursive and reaches the submenus too.
    for (QMenu* m : findChildren<QMenu*>())
        m->setToolTipsVisible(true);
}

} // namespace nubrix
