// The input window's settings applied to its widgets: pull-down lists,
// fonts and colours, shortcuts and the layout of its controls.
#include "core/InputWindow.h"

#include "core/ByteLimitedEdit.h"
#include "core/EnvSettings.h"
#include "core/InputSettingsDialog.h"
#include "core/MainWindow.h"
#include "core/InputWindowLayout.h"
#include "core/InputWindowSettings.h"
#include "core/Helpers.h"
#include "core/HelpersUi.h"
#include "platform/FixedFont.h"
#include "platform/TextCodec.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <algorithm>
#include <array>
#include <cstdlib>

namespace nubrix {

// Stored colours with the top bit set name a system colour: 5 the
// background of edits, 8 their text, 15 button faces.
QColor StoredColour(std::int32_t stored)
{
    // Made unsigned so that the top bit can be tested; the default edit colour 0x80000005 arrives
    // as a negative number. Its low byte 5 then selects the palette's Base colour, and a number
    // without a case falls back to Window.
    const auto v = static_cast<std::uint32_t>(stored);
    if (!(v & 0x80000000u))
        return ToQColor(stored);
    const QPalette p = QApplication::palette();
    switch (v & 0xFFu) {
    case 5: return p.color(QPalette::Base);
    case 8: return p.color(QPalette::Text);
    case 15: return p.color(QPalette::Button);
    default: return p.color(QPalette::Window);
    }
}

// Clears each list before filling it, so a repeated call does not double the entries.
void InputWindow::LoadPullDownLists()
{
    QListWidget* lists[3] = {FreqBox, ModeBox, RmksBox};
    const std::array<std::string, kPullDowns>* src[3] = {
        &TheEnvSettings.PulDown.FreqBox, &TheEnvSettings.PulDown.ModeBox, &TheEnvSettings.PulDown.RmksBox};
    const char* keys[3] = {"FreqBox", "ModeBox", "RmksBox"};
    for (int k = 0; k < 3; ++k) {
        lists[k]->clear();
        // Empty slots are left out, so the stored index counts visible rows and not slots: with
        // slots "A", "" and "B", row 1 is "B".
        for (const std::string& e : *src[k])
            if (!e.empty())
                lists[k]->addItem(fromCp932(e));
        const int sel = input_.ReadInteger(Section(), keys[k], 0);
        // An index beyond the filled rows, or any index for an empty list, leaves no row selected.
        if (sel >= 0 && sel < lists[k]->count())
            lists[k]->setCurrentRow(sel);
        lists[k]->hide();
    }
}

QFont InputWindow::FontOf(const StoredFont& f) const
{
    // A font this desktop does not have (the stored default is a Windows
    // one) becomes the system's fixed-pitch font that draws Japanese.
    const QString family = fromCp932(f.Name);
    QFont font = QFontDatabase::hasFamily(family) ? QFont(family) : SystemFixedFont();
    font.setStyleHint(QFont::TypeWriter);
    // The size comes straight from the store and may be anything; Qt refuses a point size of 0 or
    // less, so it is clamped first.
    font.setPointSize(std::clamp(f.Size, 6, 72));
    // The style is a sum of bits: 5 gives bold (1) and underline (4). Colour and charset of the
    // stored font play no part in the QFont.
    font.setBold(f.Style & 1);
    font.setItalic(f.Style & 2);
    font.setUnderline(f.Style & 4);
    font.setStrikeOut(f.Style & 8);
    return font;
}

// Reads the whole section into Settings first, then copies the values to the window's members and
// widgets. Tag serves as the window index, so it has to be set before the call. The edits may
// change font here, and LayoutInputWindow measures with those fonts, so a layout made earlier no
// longer fits.
void InputWindow::LoadInputWindowSettings()
{
    Settings = ReadInputWindowSettings(input_, Section(), Tag);
    const InputWindowSettings& s = Settings;
    ImeOpen = s.ImeOpen;
    TransverterOffset = s.TransverterOffset;
    PollInterval = s.PollInterval;
    QPalette pal = palette();
    pal.setColor(QPalette::Window, StoredColour(s.FormColor));
    setPalette(pal);
    setAutoFillBackground(true);
    HighlightColour = s.HighlightColour;
    for (int i = 1; i <= 14; ++i) {
        ByteLimitedEdit* e = Items[static_cast<std::size_t>(i)];
        QPalette ep = e->palette();
        ep.setColor(QPalette::Base, StoredColour(s.EditColor));
        e->setPalette(ep);
        e->setProperty("Tag", i);
    }
    TimeZoneRule = s.TimeZoneRule;
    KeepRemarks = s.KeepRemarks;
    EnterStops = s.EnterStops;
    ListOptions = s.ListOptions;
    if (!IsLogWindow()) {
        // Disabling matters as well as hiding: ApplyInputShortcuts gives these actions their keys
        // in every window, and a disabled action does not answer to its shortcut.
        for (const char* n : {"GetRigs", "RigFR", "VFOc", "PTT1", "V1"}) {
            Item(n)->setVisible(false);
            Item(n)->setEnabled(false);
        }
    } else {
        // When the remark is not kept, the edit is left as it is and not emptied.
        if (KeepRemarks[0])
            Rmk1Ed->SetTextLimited(fromCp932(s.Remarks1));
        if (KeepRemarks[1])
            Rmk2Ed->SetTextLimited(fromCp932(s.Remarks2));
        SetInputPanelFonts();
        HisEd->SetTextLimited(fromCp932(s.HisRST));
        MyEd->SetTextLimited(fromCp932(s.MyRST));
        FreqEd->SetTextLimited(fromCp932(s.Freq));
        ModeEd->SetTextLimited(fromCp932(s.Mode));
        QslEd->SetTextLimited(fromCp932(s.QSL));
        LookupOrder = s.LookupOrder;
        RigCode = s.RigCode;
        RigMemo = fromCp932(s.RigMemo);
        RigFlags = s.RigFlags;
        // Stays 0 when there is no settings dialog or when AttachKeyingPort reports no keying for
        // this port text. The result is added to the flags read from the store, and decides below
        // whether the PTT port is refused.
        int keying = 0;
        if (TheInputSettingsDialog)
            keying = TheInputSettingsDialog->AttachKeyingPort(s.PTT);
        RigFlags |= keying;
        // The rig actions work only while ports are open. V1 is not in this list and keeps its
        // state in a LOG window.
        const bool ports = TheInputSettingsDialog && TheInputSettingsDialog->PortsOpened();
        for (const char* n : {"GetRigs", "RigFR", "VFOc", "PTT1"})
            Item(n)->setEnabled(ports);
        // A PTT port other than the one keying port: that port would key another transmitter.
        const int pttPort = std::atoi(s.PTT.c_str());
        // Text that does not start with a number gives port 0 and is never refused. With "3"
        // stored and no keying bits returned, RefusedPttPort becomes 3.
        RefusedPttPort = TheInputSettingsDialog && pttPort > 0 && !keying ? pttPort : 0;
        if (RefusedPttPort) {
            // Has to follow the loop above, which may just have enabled PTT1 along with the other
            // actions.
            Item("PTT1")->setEnabled(false);
            Item("PTT1")->setToolTip(QStringLiteral("PTTはCOM%1で操作します（この窓のCOM%2は使えません）")
                                         .arg(TheInputSettingsDialog->KeyingPortNo())
                                         .arg(pttPort));
        } else {
            // Takes away the refusal text that an earlier load may have left.
            Item("PTT1")->setToolTip(QString());
        }
    }
    // The fonts go from general to special: the window font covers items 1 to 14, then the
    // callsign font and the date font for items 2 to 10 replace it where they are set. In another
    // order the window font would overwrite both.
    if (s.WindowFont) {
        const QFont f = FontOf(*s.WindowFont);
        setFont(f);
        for (int i = 1; i <= 14; ++i)
            Items[static_cast<std::size_t>(i)]->setFont(f);
    }
    if (s.CallFont)
        CallsEd->setFont(FontOf(*s.CallFont));
    if (s.DateFont) {
        const QFont f = FontOf(*s.DateFont);
        for (int i = 2; i <= 10; ++i)
            Items[static_cast<std::size_t>(i)]->setFont(f);
    }
}

void InputWindow::SetInputPanelFonts()
{
    for (QLabel* p : {Panel0, Panel1, Panel2})
        p->setFont(font());
}

void InputWindow::ApplyInputShortcuts()
{
    const auto& sc = TheEnvSettings.ShortCut;
    const char* const popUp[17] = {"KB1",  "Dup1", "KK2", "Code5", "Code0", "Code1", "Code2", "Code3", "Code4",
                                   "Pop9", "KK1",  "KC1", "KZC1",  "KP1",   "KQ1",   "QRZ2",  "BM7"};
    // The position in popUp is the offset from kShortPopUp in the stored shortcut table, so
    // reordering the names would hand the keys to other actions. KB1 gets code 0 outside LOG
    // windows in place of its stored one.
    for (int i = 0; i < 17; ++i) {
        const int code = (i == 0 && !IsLogWindow()) ? 0 : sc[static_cast<std::size_t>(kShortPopUp + i)];
        Item(popUp[i])->setShortcut(ShortCutToKeys(static_cast<std::int16_t>(code)));
    }
    // Again the position selects the stored code: Sv1 and Wc1 take 0 and 1, KR1 to KR14 take 2 to
    // 15, and the rig actions with V1 take 16 to 20. That makes 21 names, the limit of the loop
    // below; a name added to the list would get no shortcut until that limit is raised.
    std::vector<std::string> input = {"Sv1", "Wc1"};
    for (int i = 1; i <= 14; ++i)
        input.push_back("KR" + std::to_string(i));
    for (const char* n : {"RigFR", "GetRigs", "VFOc", "PTT1", "V1"})
        input.emplace_back(n);
    for (std::size_t i = 0; i < input.size() && i < 21; ++i)
        Item(input[i].c_str())->setShortcut(ShortCutToKeys(sc[kShortInput + i]));
    for (int i = 0; i < 8; ++i)
        Item(QStringLiteral("X%1").arg(i + 1).toLatin1().constData())
            ->setShortcut(ShortCutToKeys(sc[static_cast<std::size_t>(kShortQthKey + i)]));
}

// Works in three steps: measure the widgets with their present fonts and captions, let
// ComputeInputLayout work out the rectangles, then place everything. It has to run again after a
// change of font, caption or item width.
void InputWindow::LayoutInputWindow()
{
    LOG.PointFields();
    if (TheInputSettingsDialog)
        TheInputSettingsDialog->FreqDigits() = LOG.Qso.FieldWidth[VFreq];
    InputLayoutMetrics m;
    const auto& keta = TheEnvSettings.InKeta;
    // Display digits per item: Call, His, My, Freq, Mode, Name, QTH, Remarks.
    const int digits[15] = {0, keta[0], 8, 6,       keta[1], keta[2], keta[3], keta[4],
                            6, 6,       3, keta[5], keta[6], keta[7], keta[7]};
    for (int i = 1; i <= 14; ++i) {
        ByteLimitedEdit* e = Items[static_cast<std::size_t>(i)];
        const QFontMetrics fm(e->font());
        // A configured width of 0 or less still gives an edit one character wide.
        const int n = std::max(1, digits[i]);
        // The width is that of n letters X plus 8 pixels: six digits in a font with a 9 pixel X
        // make 6 * 9 + 8 = 62.
        m.EditWidth[static_cast<std::size_t>(i)] = fm.horizontalAdvance(QString(n, QLatin1Char('X'))) + 8;
        m.EditHeight[static_cast<std::size_t>(i)] = e->sizeHint().height();
        QPushButton* b = Qbtn[static_cast<std::size_t>(i)];
        m.ButtonWidth[static_cast<std::size_t>(i)] = b->sizeHint().width();
        m.ButtonHeight[static_cast<std::size_t>(i)] =
            i >= 11 ? m.EditHeight[static_cast<std::size_t>(i)] : b->sizeHint().height();
    }
    // The top row's buttons share the Call button's height.
    for (int i = 2; i <= 10; ++i)
        m.ButtonHeight[static_cast<std::size_t>(i)] = m.ButtonHeight[1];
    // Clear, Next and Save share one width, that of the widest, so no caption is cut off.
    m.ClearWidth = std::max({Qbtn[15]->sizeHint().width(), Qbtn[16]->sizeHint().width(), SaveBtn->sizeHint().width()});
    m.ClearHeight = m.EditHeight[12];
    m.DxWidth = DxChk->sizeHint().width();
    m.DxHeight = DxChk->sizeHint().height();
    m.SmallBoxWidth = std::max({CQchk->sizeHint().width(), Check1->sizeHint().width(), Check2->sizeHint().width()});
    m.SmallBoxHeight = CQchk->sizeHint().height();
    // Labels and small boxes are capped at 26 pixels, however large their font makes them.
    m.LabelHeight = std::min(26, std::max(FirstLbl->sizeHint().height(), Inslbl->sizeHint().height()));
    m.SmallBoxHeight = std::min(26, m.SmallBoxHeight);
    m.ScrollWidth = ScrBar1->sizeHint().width();
    // The result is also kept in LayoutResult, while l is a copy used for placing the widgets
    // here.
    const InputLayout l = LayoutResult = ComputeInputLayout(m);
    auto put = [](QWidget* w, const LayoutRect& r) { w->setGeometry(r.X, r.Y, r.W, r.H); };
    for (int i = 1; i <= 14; ++i) {
        put(Items[static_cast<std::size_t>(i)], l.Edit[static_cast<std::size_t>(i)]);
        put(Qbtn[static_cast<std::size_t>(i)], l.Button[static_cast<std::size_t>(i)]);
    }
    put(Qbtn[15], l.Clear);
    put(Qbtn[16], l.Next);
    put(SaveBtn, l.Save);
    put(Bevel1, l.Bevel);
    // Sends the bevel behind its siblings, which it would otherwise cover where they overlap.
    Bevel1->lower();
    put(ScrBar1, l.Scroll);
    put(DxChk, l.Dx);
    put(CQchk, l.CQ);
    put(Check1, l.Check1);
    put(Check2, l.Check2);
    put(Paint1, l.Paint1);
    put(Inslbl, l.Ins);
    put(IchiLbl, l.Ichi);
    put(FirstLbl, l.First);
    // The pull-down lists start 16 pixels from the top and reach the lower edge of the client
    // area: a height of 120 gives 104. Below 56 the minimum of 40 takes over.
    const int listH = std::max(40, l.ClientHeight - 16);
    CallBox->setGeometry(l.Edit[1].X, 16, l.Edit[1].W, listH);
    // Starts at edit 4 but takes its width from edit 6, and at least 120; the mode list does the
    // same with edits 5 and 7.
    FreqBox->setGeometry(l.Edit[4].X, 16, std::max(l.Edit[6].W, 120), listH);
    ModeBox->setGeometry(l.Edit[5].X, 16, std::max(l.Edit[7].W, 120), listH);
    RmksBox->setGeometry(l.Edit[13].X, 16, l.Edit[13].W, listH);
    // All three panels get a place below the controls, shown or not; the window height at the end
    // decides how many of them fit inside.
    int y = l.ClientHeight;
    for (QLabel* p : {Panel0, Panel1, Panel2}) {
        p->setGeometry(0, y, l.ClientWidth, 26);
        y += 26;
    }
    // Both labels get the same rectangle, 6 pixels from the right edge, so showing both at once
    // would put one over the other.
    Speed1->setGeometry(l.ClientWidth - 60, 2, 54, 22);
    Speed2->setGeometry(l.ClientWidth - 60, 2, 54, 22);
    // The progress bar lies exactly over edit 11 and hides it while shown.
    ProgBar->setGeometry(l.Edit[11].X, l.Edit[11].Y, l.Edit[11].W, l.Edit[11].H);
    // Each counted panel adds 26 pixels: client height 120 with PanelCount 1 gives 146. KK2Click
    // grows the window by the same 26 when it shows Panel0, so the two numbers have to stay equal.
    setFixedSize(l.ClientWidth, l.ClientHeight + PanelCount * 26);
}

} // namespace nubrix
