/*
 * Lets the user edit the program's settings on six tab pages. The constructor builds the pages
 * through a table of member functions and sizes the dialog to the tallest one. Execute then fills
 * the controls from the shared Preferences() object, runs the dialog modally and, after OK, writes
 * the controls back, updates the file and tells which changes need a restart. That last step
 * compares with values remembered while loading, so load, save and hints have to run in this
 * order. The buttons that delete the search histories act at once, whatever the user answers
 * later.
 */
#include "src/FormPreferences.h"
#include "src/UnitQtText.h"

#include "Parser/UnitTimeFile.h"
#include "Shared/StringList.h"
#include "Shared/SysUtils.h"
#include "Shared/UnitEnvironment.h"
#include "Shared/UnitLinuxUtils.h"
#include "Shared/UnitPreferences.h"
#include "Shared/UnitProxyDat.h"
#include "grid/QZvButtons.h"
#include "src/UnitJustify.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int PageWidth = 600;
// Leaves 8 pixels on either side of a group box: StackGroups puts it at x 8, so it ends at 592 of
// 600.
constexpr int GroupWidth = PageWidth - 16;

using zv::Q;
// Every field of this dialog is a single line: a pasted line break is dropped, not stored.
std::string S(const QString& s)
{
    // The two characters are taken out one after the other, so "ab\r\ncd" and "ab\ncd" both become
    // "abcd".
    QString line = s;
    line.remove(QLatin1Char('\r'));
    line.remove(QLatin1Char('\n'));
    return zv::S(line);
}

QLabel* Label(QWidget* parent, const char* text, const char* name = "")
{
    return zv::NamedLabel(parent, QString::fromUtf8(text), name);
}

// NoInsert matters for an editable box: text typed there stays in the edit line and does not
// become a list entry on Enter. With an empty item list the caller fills the box afterwards.
QComboBox* Combo(QWidget* parent, const char* name, std::initializer_list<const char*> items, bool editable, int width)
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(name);
    combo->setEditable(editable);
    combo->setInsertPolicy(QComboBox::NoInsert);
    for (const char* item : items)
        combo->addItem(item);
    combo->resize(width, combo->sizeHint().height());
    return combo;
}

QCheckBox* Check(QWidget* parent, const char* name, const char* text)
{
    auto* box = new QCheckBox(QString::fromUtf8(text), parent);
    box->setObjectName(name);
    return box;
}

QLineEdit* Edit(QWidget* parent, const char* name, int width)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->resize(width, edit->sizeHint().height());
    return edit;
}

TZvSpeedButton* SpeedButton(QWidget* parent, const char* name, const char* caption, int width, int height)
{
    auto* button = new TZvSpeedButton(parent);
    button->setObjectName(name);
    button->SetCaption(caption);
    button->resize(width, height);
    return button;
}

// The height of 40 is provisional; StackGroups fits it once the content has been placed.
QGroupBox* Group(QWidget* parent, const char* name, const char* caption)
{
    auto* group = new QGroupBox(QString::fromUtf8(caption), parent);
    group->setObjectName(name);
    group->resize(GroupWidth, 40);
    return group;
}

// Shows the number in a list combo box; a stored value the list does not offer is added, so that
// confirming the dialog keeps it instead of the list's first entry.
void SelectNumber(QComboBox* combo, int value)
{
    // With 20, 50 and 100 in the list, 50 selects index 1; 25 is not found, is appended as the
    // fourth entry and selected at index 3.
    const QString text = QString::number(value);
    int index = combo->findText(text);
    if (index < 0) {
        combo->addItem(text);
        index = combo->count() - 1;
    }
    combo->setCurrentIndex(index);
}

// A label with its control on one row: the control `gap` pixels right of the label, the label's
// bottom two pixels above the control's.
void Row(QLabel* label, QWidget* control, int left, int top, int gap)
{
    // The control's y comes first, since the label is aligned to it; its x comes last, since it
    // depends on where the label ends. The two zeros are only placeholders that the helpers
    // replace.
    control->move(0, top);
    label->move(left, 0);
    AlignBottom(label, control, 2);
    PlaceRightOf(control, label, gap);
}

// Group boxes one under the other on a page, each fitted to its content.
void StackGroups(const std::vector<std::pair<QGroupBox*, int>>& groups)
{
    // The first group starts at y 8 and its gap is ignored. FitHeight has to come before the
    // height is read: with groups 60 and 50 high and a gap of 4, the second starts at 8 + 60 + 4 =
    // 72. The content must therefore be laid out before this is called.
    int top = 8;
    for (const auto& [group, gapBefore] : groups) {
        if (group != groups.front().first)
            top += gapBefore;
        group->move(8, top);
        FitHeight(group, 8);
        top += group->height();
    }
}

} // namespace

// ---- TRadioGroup ---------------------------------------------------------------------------------

TRadioGroup::TRadioGroup(const QString& caption, const std::vector<QString>& items, QWidget* parent)
    : QGroupBox(caption, parent)
{
    // The first button starts at 20 to stay clear of the caption, and each next one 2 pixels under
    // the last.
    int top = 20;
    for (const QString& item : items) {
        auto* button = new QRadioButton(item, this);
        button->move(10, top);
        button->adjustSize();
        top += button->height() + 2;
        // The callback is looked up at the moment of the click, so it may be set after
        // construction or left empty. The clicked signal comes from the user's clicks and not from
        // SetItemIndex, so code that sets the choice has to refresh dependent controls itself.
        connect(button, &QRadioButton::clicked, this, [this] {
            if (OnClick)
                OnClick();
        });
        buttons_.push_back(button);
    }
    resize(GroupWidth, top + 6);
}

// Gives the position of the checked button in the order of the items, or -1 as long as none is
// checked, which is the state after construction.
int TRadioGroup::ItemIndex() const
{
    for (std::size_t i = 0; i < buttons_.size(); ++i)
        if (buttons_[i]->isChecked())
            return int(i);
    return -1;
}

void TRadioGroup::SetItemIndex(int index)
{
    // An index out of range changes nothing. Checking one button unchecks the others, because
    // radio buttons with the same parent exclude each other.
    if (index >= 0 && index < int(buttons_.size()))
        buttons_[std::size_t(index)]->setChecked(true);
}

// ---- TfrmPreferences -----------------------------------------------------------------------------

TfrmPreferences::TfrmPreferences() : QDialog(nullptr)
{
    setObjectName("frmPreferences");
    setWindowTitle("Einstellungen");
    // The time-span table first: a missing file keeps the dialog from opening.
    timeFile_ = std::make_unique<TTimeFile>(Environment().GetTimesFileName());

    pgcntrlPreferences = new QTabWidget(this);
    pgcntrlPreferences->setObjectName("pgcntrlPreferences");
    // Pairs each tab with the member function that fills it.
    struct Page {
        const char* caption;
        const char* name;
        void (TfrmPreferences::*build)(QWidget*);
    };
    // The array order is the tab order; setCurrentIndex(3) below counts on "Programm" staying the
    // fourth entry.
    const Page pages[] = {
        {"Suchoptionen", "tbshtSearchOptions", &TfrmPreferences::BuildSearchPage},
        {"Auktionen beobachten", "tbshtAuctionWatch", &TfrmPreferences::BuildWatchPage},
        {"Proxy", "tbshtProxy", &TfrmPreferences::BuildProxyPage},
        {"Programm", "tbshtProgram", &TfrmPreferences::BuildProgramPage},
        {"Browser", "tbshtBrowser", &TfrmPreferences::BuildBrowserPage},
        {"Root", "tbshtRoot", &TfrmPreferences::BuildRootPage},
    };
    int pageHeight = 0;
    for (const Page& p : pages) {
        auto* page = new QWidget;
        page->setObjectName(p.name);
        // The page gets its width before it is filled; the height of 100 is provisional, as the
        // tab widget is sized after the pages are built.
        page->resize(PageWidth, 100);
        pgcntrlPreferences->addTab(page, QString::fromUtf8(p.caption));
        (this->*p.build)(page);
    }
    // The pages share one tab widget, so the tallest decides. If its lowest control ends at 400,
    // pageHeight is 408; with a tab bar of 30 the widget is 408 + 30 + 8 = 446 high and ends at 6
    // + 446 = 452, and the buttons follow at 460.
    for (int i = 0; i < pgcntrlPreferences->count(); ++i)
        pageHeight = std::max(pageHeight, MaxBottomOfChildren(pgcntrlPreferences->widget(i)) + 8);
    const int tabBar = pgcntrlPreferences->tabBar()->sizeHint().height();
    pgcntrlPreferences->setGeometry(6, 6, PageWidth + 6, pageHeight + tabBar + 8);
    pgcntrlPreferences->setCurrentIndex(3);  // "Programm"

    btnOK = new QPushButton("ok", this);
    btnOK->setObjectName("btnOK");
    btnOK->setDefault(true);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    btnCancel = new QPushButton("abbrechen", this);
    btnCancel->setObjectName("btnCancel");
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    const int buttonsTop = BottomOf(pgcntrlPreferences) + 8;
    // Cancel ends flush with the right edge of the tab widget and OK goes to its left, so Cancel
    // must be placed first.
    btnCancel->move(pgcntrlPreferences->x() + pgcntrlPreferences->width() - btnCancel->width(), buttonsTop);
    PlaceLeftOf(btnOK, btnCancel, 8);
    btnOK->move(btnOK->x(), buttonsTop);
    resize(BottomOf(pgcntrlPreferences) > 0 ? pgcntrlPreferences->width() + 12 : PageWidth, BottomOf(btnOK) + 8);
}

TfrmPreferences::~TfrmPreferences() = default;

// Each page builder creates its controls, gives them the text rule, then lays them out.
void TfrmPreferences::BuildSearchPage(QWidget* page)
{
    QGroupBox *mask, *grid, *parallel, *history, *snaepp;
    QLabel *lblGrid, *lblFirst1, *lblLast1, *lblFirst2, *lblLast2, *lblSnaepp;
    {
        rdgrpAdvSearch = new TRadioGroup("Suchmaske", {"Einfach", "Erweitert"}, page);
        rdgrpAdvSearch->setObjectName("rdgrpAdvSearch");
        mask = rdgrpAdvSearch;
        grid = Group(page, "grpbxGridSize", "Gridgröße");
        lblGrid = Label(grid, "Einträge pro Seite:", "lblGridSize");
        cmbxGridSize = Combo(grid, "cmbxGridSize", {"20", "50", "100"}, false, 70);
        parallel = Group(page, "grpbxParallelSearch", "Bei Suchanfragen in Auktionen parallel suchen in:");
        chckPriceCompare = Check(parallel, "chckPriceCompare", "Preisvergleich");
        history = Group(page, "grpbxSearchHistory", "Suchworte");
        lblFirst1 = Label(history, "Die letzten", "lblSearchlistMaxCount");
        cmbxSearchlistMaxCount =
            Combo(history, "cmbxSearchlistMaxCount", {"0", "10", "20", "30", "50", "100", "200"}, false, 60);
        lblLast1 = Label(history, "Suchworte speichern", "lblSearchlistMaxCount2");
        spdbtnDeleteSearchKeywords = SpeedButton(history, "spdbtnDeleteSearchKeywords", "Liste löschen", 100, 24);
        spdbtnDeleteSearchKeywords->OnClick = [this](TZvSpeedButton*) { DeleteHistory(false); };
        lblFirst2 = Label(history, "Die letzten", "lblSearchlistExcludeMaxCount");
        cmbxSearchlistExcludeMaxCount =
            Combo(history, "cmbxSearchlistExcludeMaxCount", {"0", "10", "20", "30", "50", "100", "200"}, false, 60);
        lblLast2 = Label(history, "Such-Nicht-Worte speichern", "lblSearchlistExcludeMaxCount2");
        spdbtnDeleteSearchExludeKeywords = SpeedButton(history, "spdbtnDeleteSearchExludeKeywords", "Liste löschen", 100, 24);
        spdbtnDeleteSearchExludeKeywords->OnClick = [this](TZvSpeedButton*) { DeleteHistory(true); };
        snaepp = Group(page, "grpbxSnaepp", "Schnäppchensuche");
        lblSnaepp = Label(snaepp, "Auktionen endet immer innerhalb von", "lblSnaeppTimeSpan");
        cmbxSnaeppTimeSpan = Combo(snaepp, "cmbxSnaeppTimeSpan", {}, false, 140);
        TStringList spans;
        timeFile_->FillStrings(spans, 0);
        // The visible text is for the user; the number belonging to a time span travels as the
        // entry's item data, which SetTimeSpan and GetTimeSpan use.
        for (int i = 0; i < spans.Count(); ++i)
            cmbxSnaeppTimeSpan->addItem(Q(spans.Strings(i)), TTimeFile::ValueOfObject(spans.Objects(i)));
        cmbxSnaeppTimeSpan->setCurrentIndex(cmbxSnaeppTimeSpan->count() > 0 ? 0 : -1);
    }
    // From here on positions are derived from widget sizes, so the texts and the text rule must be
    // in place first.
    ApplyWindowTextRule(page);
    Row(lblGrid, cmbxGridSize, 10, 24, 6);
    chckPriceCompare->move(10, 24);
    Row(lblFirst1, cmbxSearchlistMaxCount, 10, 24, 4);
    // PlaceRightOf settles the x; the y is then borrowed from the first label, so both parts of
    // the sentence around the combo box stand on one line.
    PlaceRightOf(lblLast1, cmbxSearchlistMaxCount, 4);
    lblLast1->move(lblLast1->x(), lblFirst1->y());
    // Right-aligned in the group: 584 - 100 - 10 = 474. The second delete button takes over this
    // x.
    spdbtnDeleteSearchKeywords->move(GroupWidth - spdbtnDeleteSearchKeywords->width() - 10, cmbxSearchlistMaxCount->y());
    Row(lblFirst2, cmbxSearchlistExcludeMaxCount, 10, BottomOf(cmbxSearchlistMaxCount) + 6, 4);
    PlaceRightOf(lblLast2, cmbxSearchlistExcludeMaxCount, 4);
    lblLast2->move(lblLast2->x(), lblFirst2->y());
    spdbtnDeleteSearchExludeKeywords->move(spdbtnDeleteSearchKeywords->x(), cmbxSearchlistExcludeMaxCount->y());
    Row(lblSnaepp, cmbxSnaeppTimeSpan, 10, 24, 6);
    StackGroups({{mask, 0}, {grid, 4}, {parallel, 4}, {history, 4}, {snaepp, 4}});
}

void TfrmPreferences::BuildWatchPage(QWidget* page)
{
    QGroupBox *refresh, *display, *adding;
    QLabel* lblMinutes;
    {
        refresh = Group(page, "grpbxRefresh", "Aktualisieren");
        chckbxAutoUpdateAuctionWatchTime =
            Check(refresh, "chckbxAutoUpdateAuctionWatchTime", "Beobachten Liste automatisch aktualisieren alle");
        cmbxAutoUpdateAuctionWatchTime =
            Combo(refresh, "cmbxAutoUpdateAuctionWatchTime", {"1", "2", "3", "5", "10", "15"}, false, 55);
        lblMinutes = Label(refresh, "Minuten", "lblAutoUpdateAuctionWatchTime");
        chckbxAutoUpdateAuctionWatch = Check(refresh, "chckbxAutoUpdateAuctionWatch",
                                             "Beim Starten vom Zandrovik die Beobachten Liste aktualisieren");
        chckbxIgnoreFinishedAuctions = Check(refresh, "chckbxIgnoreFinishedAuctions",
                                             "Beendete Auktionen beim Aktualisieren aller Auktionen ignorieren");
        display = Group(page, "grpbxDisplay", "Anzeige");
        chckbxShowRemainingTimeInGrid =
            Check(display, "chckbxShowRemainingTimeInGrid",
                  "In \"Auktion beobachten\"-Liste verbleibende Zeit statt Enddatum anzeigen");
        adding = Group(page, "grpbxAdding", "Beim Hinzufügen zur Beobachten-Liste");
        chckbxAutoChangeToWatchList =
            Check(adding, "chckbxAutoChangeToWatchList", "Auf Registerseite \"Auktionen beobachten\" wechseln");
        // The toggled signal comes only when the state changes, so LoadSettings also sets the
        // combo box explicitly.
        connect(chckbxAutoUpdateAuctionWatchTime, &QCheckBox::toggled, cmbxAutoUpdateAuctionWatchTime,
                &QWidget::setEnabled);
    }
    ApplyWindowTextRule(page);
    // The combo box fixes the height of the line, the check box is aligned to it, and then the
    // combo box moves to the right of the check box. The label follows last, when the combo box
    // has its final x.
    cmbxAutoUpdateAuctionWatchTime->move(0, 16);
    chckbxAutoUpdateAuctionWatchTime->move(10, 0);
    AlignBottom(chckbxAutoUpdateAuctionWatchTime, cmbxAutoUpdateAuctionWatchTime, 4);
    PlaceRightOf(cmbxAutoUpdateAuctionWatchTime, chckbxAutoUpdateAuctionWatchTime, 4);
    PlaceRightOf(lblMinutes, cmbxAutoUpdateAuctionWatchTime, 4);
    AlignBottom(lblMinutes, cmbxAutoUpdateAuctionWatchTime, 2);
    chckbxAutoUpdateAuctionWatch->move(10, BottomOf(cmbxAutoUpdateAuctionWatchTime) + 6);
    chckbxIgnoreFinishedAuctions->move(10, BottomOf(chckbxAutoUpdateAuctionWatch) + 6);
    chckbxShowRemainingTimeInGrid->move(10, 24);
    chckbxAutoChangeToWatchList->move(10, 20);
    StackGroups({{refresh, 0}, {display, 12}, {adding, 12}});
}

void TfrmPreferences::BuildProxyPage(QWidget* page)
{
    QLabel *lblServer, *lblPort;
    {
        rdgrpUseProxyServer = new TRadioGroup("Proxyeinstellungen", {"Kein Proxy-Server", "Proxy-Server"}, page);
        rdgrpUseProxyServer->setObjectName("rdgrpUseProxyServer");
        rdgrpUseProxyServer->OnClick = [this] { UpdateProxyControls(); };
        grpbxProxySettings = Group(page, "grpbxProxySettings", "Proxy-Server");
        lblServer = Label(grpbxProxySettings, "Proxy-Server (Adresse)", "lblProxyServer");
        edtProxyServer = Edit(grpbxProxySettings, "edtProxyServer", 220);
        edtProxyServer->setMaxLength(TPreferences::MaxTextSettingChars);
        lblPort = Label(grpbxProxySettings, "Proxy-Port", "lblProxyPort");
        edtProxyPort = Edit(grpbxProxySettings, "edtProxyPort", 70);
        chckbxProxyNeedsAuthentication =
            Check(grpbxProxySettings, "chckbxProxyNeedsAuthentication",
                  "Proxy Authentifizierung verwenden (keine eBay-Zugangsdaten)");
        connect(chckbxProxyNeedsAuthentication, &QCheckBox::toggled, this, [this] { UpdateAuthenticationControls(); });
        lblProxyUser = Label(grpbxProxySettings, "Benutzername für Proxy", "lblProxyUser");
        edtProxyUser = Edit(grpbxProxySettings, "edtProxyUser", 220);
        lblProxyPass = Label(grpbxProxySettings, "Passwort für Proxy", "lblProxyPass");
        edtProxyPass = Edit(grpbxProxySettings, "edtProxyPass", 220);
        // Hides the characters on screen only; text() still returns the password that SaveSettings
        // stores.
        edtProxyPass->setEchoMode(QLineEdit::Password);
        // What the fields take is what proxy.dat can hold: a longer value would be refused on saving.
        edtProxyUser->setMaxLength(TProxyDat::MaxValueLength);
        edtProxyPass->setMaxLength(TProxyDat::MaxValueLength);
    }
    ApplyWindowTextRule(page);
    // The edits in one column after the widest caption.
    const int column = 10 + std::max({lblServer->width(), lblPort->width(), lblProxyUser->width(),
                                      lblProxyPass->width()}) + 8;
    // Unlike Row, which puts a control right after its own label, this starts the edits at one
    // common column. With a widest caption of 150 it is 10 + 150 + 8 = 168.
    auto row = [&](QLabel* label, QWidget* edit, int top) {
        edit->move(column, top);
        label->move(10, 0);
        AlignBottom(label, edit, 2);
    };
    row(lblServer, edtProxyServer, 24);
    row(lblPort, edtProxyPort, BottomOf(edtProxyServer) + 4);
    chckbxProxyNeedsAuthentication->move(10, BottomOf(edtProxyPort) + 8);
    row(lblProxyUser, edtProxyUser, BottomOf(chckbxProxyNeedsAuthentication) + 6);
    row(lblProxyPass, edtProxyPass, BottomOf(edtProxyUser) + 4);
    StackGroups({{rdgrpUseProxyServer, 0}, {grpbxProxySettings, 4}});
}

void TfrmPreferences::BuildProgramPage(QWidget* page)
{
    QGroupBox *updates, *links, *sound;
    QLabel *lblHours, *lblPath;
    {
        updates = Group(page, "grpbxUpdates", "Updates");
        chckbxAutoCheckForUpdates = Check(updates, "chckbxAutoCheckForUpdates", "Automatisch alle");
        cmbxAutoCheckUpdInterval =
            Combo(updates, "cmbxAutoCheckUpdInterval", {"1", "2", "4", "6", "8", "10", "12", "24"}, false, 55);
        lblHours = Label(updates, "Stunden auf Programm-Updates prüfen", "lblAutoCheckUpdInterval");
        connect(chckbxAutoCheckForUpdates, &QCheckBox::toggled, cmbxAutoCheckUpdInterval, &QWidget::setEnabled);
        links = Group(page, "grpbxLinks", "Links");
        CHCKBXVisitOnSingleClick =
            Check(links, "CHCKBXVisitOnSingleClick", "Links in Listen mit einfachem Klick öffnen");
        sound = Group(page, "grpbxSound", "Remindersound");
        chckbxOwnWav = Check(sound, "chckbxOwnWav", "Eigenen Remindersound auswählen");
        lblPath = Label(sound, "Pfad", "lblWavPath");
        edtWavPath = Edit(sound, "edtWavPath", 300);
        edtWavPath->setMaxLength(TPreferences::MaxTextSettingChars);
        // Field and button start disabled to match the unchecked box; the toggled handler below
        // switches them together.
        edtWavPath->setEnabled(false);
        spdbtnSearchWav = SpeedButton(sound, "spdbtnSearchWav", "...", 30, edtWavPath->height());
        spdbtnSearchWav->setEnabled(false);
        spdbtnSearchWav->OnClick = [this](TZvSpeedButton*) {
            QFileDialog open(this, QString(), QString(), "Wav (*.wav)");
            open.setObjectName("OpenDialogWav");
            open.setOption(QFileDialog::DontUseNativeDialog);
            // Only a file that exists can be chosen; cancelling leaves the path as it was.
            open.setFileMode(QFileDialog::ExistingFile);
            open.setDefaultSuffix("wav");
            if (open.exec() == QDialog::Accepted && !open.selectedFiles().isEmpty())
                edtWavPath->setText(open.selectedFiles().first());
        };
        connect(chckbxOwnWav, &QCheckBox::toggled, this, [this](bool on) {
            edtWavPath->setEnabled(on);
            spdbtnSearchWav->setEnabled(on);
        });
    }
    ApplyWindowTextRule(page);
    cmbxAutoCheckUpdInterval->move(0, 16);
    chckbxAutoCheckForUpdates->move(10, 0);
    AlignBottom(chckbxAutoCheckForUpdates, cmbxAutoCheckUpdInterval, 4);
    PlaceRightOf(cmbxAutoCheckUpdInterval, chckbxAutoCheckForUpdates, 4);
    PlaceRightOf(lblHours, cmbxAutoCheckUpdInterval, 4);
    AlignBottom(lblHours, cmbxAutoCheckUpdInterval, 2);
    CHCKBXVisitOnSingleClick->move(10, 24);
    chckbxOwnWav->move(10, 24);
    Row(lblPath, edtWavPath, 10, BottomOf(chckbxOwnWav) + 6, 6);
    PlaceRightOf(spdbtnSearchWav, edtWavPath, 2);
    spdbtnSearchWav->move(spdbtnSearchWav->x(), edtWavPath->y());
    StackGroups({{updates, 0}, {links, 4}, {sound, 4}});
}

void TfrmPreferences::BuildBrowserPage(QWidget* page)
{
    QGroupBox* group;
    std::vector<QLabel*> lines;
    {
        group = Group(page, "grpbxBrowser", "Browser");
        lines.clear();
        lines.push_back(Label(group, "Bitte geben sie hier die Kommandozeile für den Aufruf des externen Browsers an",
                              "lblBrowser1"));
        lines.push_back(Label(group, "Die Zeichenkette %url% wird später durch die URL ersetzt die aufgerufen werden soll",
                              "lblBrowser2"));
        edtBrowser = Edit(group, "edtBrowser", GroupWidth - 20);
        edtBrowser->setMaxLength(TPreferences::MaxTextSettingChars);
        lines.push_back(Label(group, "Beispiele für Kommandozeilen", "lblBrowserExamples"));
        for (const char* example : {"konqueror %url%", "mozilla %url%", "opera %url%"})
            lines.push_back(Label(group, example, "lblBrowserExample"));
    }
    ApplyWindowTextRule(page);
    int top = 24;
    // Index 2 is the heading of the examples, so the input field is inserted just before it, and
    // from index 3 on the lines are indented to 24. With labels 15 high and a field of 24, the
    // first lines stand at 24 and 43, the field at 64, the heading at 98 and the first example at
    // 117. A line added to the list above shifts these indices.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i == 2) {
            edtBrowser->move(10, top + 2);
            top = BottomOf(edtBrowser) + 10;
        }
        lines[i]->move(i >= 3 ? 24 : 10, top);
        top = BottomOf(lines[i]) + 4;
    }
    StackGroups({{group, 0}});
}

void TfrmPreferences::BuildRootPage(QWidget* page)
{
    QGroupBox* group;
    QLabel *line1, *line2;
    {
        group = Group(page, "grpbxSu", "su");
        line1 = Label(group, "Bitte wählen sie hier ein Programm um, mit dem Zandrovik Root Rechte bekommen kann",
                      "lblSu1");
        line2 = Label(group, "Dies wird für Updates benötigt, wenn Zandrovik als Multiuseranwendung genutzt wird",
                      "lblSu2");
        cmbxSuCommands = Combo(group, "cmbxSuCommands", {}, true, 220);
        cmbxSuCommands->lineEdit()->setMaxLength(TPreferences::MaxTextSettingChars);
        TStringList found;
        // Offers the programs FindSuFrontEnds reports; when there are none the list stays empty
        // and a command can still be typed.
        FindSuFrontEnds(found);
        for (int i = 0; i < found.Count(); ++i)
            cmbxSuCommands->addItem(Q(found.Strings(i)));
    }
    ApplyWindowTextRule(page);
    line1->move(10, 24);
    line2->move(10, 0);
    PlaceBelow(line2, line1, 4);
    cmbxSuCommands->move(10, BottomOf(line2) + 10);
    StackGroups({{group, 0}});
}

// The argument picks the list: false the search words, true the words to leave out. The file goes
// first, then the hook of the same list is called, even if no file existed, so that whoever opened
// the dialog can react. A hook that was not set is skipped.
void TfrmPreferences::DeleteHistory(bool exclude)
{
    const std::string fileName =
        exclude ? Environment().GetSearchExcludeExprFileName() : Environment().GetSearchExprFileName();
    if (FileExists(fileName))
        std::remove(fileName.c_str());
    const TNotifyEvent& hook = exclude ? OnClearExcludeKeywords : OnClearKeywords;
    if (hook)
        hook(this);
}

// Index 1 is the entry "Proxy-Server"; 0 and -1 both disable the group. Disabling only blocks
// input: the fields keep their text, and SaveSettings still passes it on.
void TfrmPreferences::UpdateProxyControls()
{
    grpbxProxySettings->setEnabled(rdgrpUseProxyServer->ItemIndex() == 1);
}

// These four are switched one by one inside the group. Qt remembers a child that was disabled
// itself, so it stays disabled when UpdateProxyControls enables the whole group again.
void TfrmPreferences::UpdateAuthenticationControls()
{
    const bool on = chckbxProxyNeedsAuthentication->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{lblProxyUser, edtProxyUser, lblProxyPass, edtProxyPass})
        w->setEnabled(on);
}

// Unlike SelectNumber this adds nothing: a value missing from the table selects the first entry,
// or none when the table is empty.
void TfrmPreferences::SetTimeSpan(int hours)
{
    for (int i = 0; i < cmbxSnaeppTimeSpan->count(); ++i) {
        if (cmbxSnaeppTimeSpan->itemData(i).toInt() == hours) {
            cmbxSnaeppTimeSpan->setCurrentIndex(i);
            return;
        }
    }
    cmbxSnaeppTimeSpan->setCurrentIndex(cmbxSnaeppTimeSpan->count() > 0 ? 0 : -1);
}

// Returns 0 when nothing is selected, as with an empty table.
int TfrmPreferences::GetTimeSpan() const
{
    const int index = cmbxSnaeppTimeSpan->currentIndex();
    return index < 0 ? 0 : cmbxSnaeppTimeSpan->itemData(index).toInt();
}

void TfrmPreferences::LoadSettings()
{
    // Setting controls from code emits toggled only on a change and clicked not at all, so the
    // dependent controls are updated explicitly along the way.
    TPreferencesZv& p = Preferences();
    // Suchoptionen
    rdgrpAdvSearch->SetItemIndex(p.AdvSearch() ? 1 : 0);
    SelectNumber(cmbxGridSize, p.Form().RowCount());
    chckPriceCompare->setChecked(p.PriceComp());
    SelectNumber(cmbxSearchlistMaxCount, p.SearchListMaxCount());
    SelectNumber(cmbxSearchlistExcludeMaxCount, p.SearchListExcludeMaxCount());
    SetTimeSpan(p.SnaeppSearchTimeSpan());
    // Auktionen beobachten
    const int refresh = p.RefreshTime();
    // A value of 0 means no automatic refresh: the box is then unchecked and the disabled list
    // shows 1, because max(1, 0) is 1. With 7 the box is checked and 7 is added to the list.
    chckbxAutoUpdateAuctionWatchTime->setChecked(refresh > 0);
    cmbxAutoUpdateAuctionWatchTime->setEnabled(refresh > 0);
    SelectNumber(cmbxAutoUpdateAuctionWatchTime, std::max(1, refresh));
    chckbxAutoUpdateAuctionWatch->setChecked(p.RemindRefreshOnStart());
    chckbxIgnoreFinishedAuctions->setChecked(p.RemindIgnoreFinished());
    chckbxShowRemainingTimeInGrid->setChecked(p.ShowRemainingTime());
    chckbxAutoChangeToWatchList->setChecked(p.ChangeTabOnAddWatch());
    // Proxy
    TSettingsProxy& proxy = p.Proxy();
    rdgrpUseProxyServer->SetItemIndex(proxy.UsesProxy() ? 1 : 0);
    UpdateProxyControls();
    edtProxyServer->setText(Q(proxy.Server()));
    edtProxyPort->setText(Q(IntToStr(proxy.Port())));
    chckbxProxyNeedsAuthentication->setChecked(proxy.NeedsAuthentication());
    UpdateAuthenticationControls();
    edtProxyUser->setText(Q(proxy.UserName()));
    edtProxyPass->setText(Q(proxy.Password()));
    // Programm
    chckbxAutoCheckForUpdates->setChecked(p.AutoCheckForUpdates());
    cmbxAutoCheckUpdInterval->setEnabled(p.AutoCheckForUpdates());
    SelectNumber(cmbxAutoCheckUpdInterval, p.AutoCheckUpdInterval());
    CHCKBXVisitOnSingleClick->setChecked(p.VisitOnSingleClick());
    const std::string wave = p.WavePath();
    // The path decides: the box stays unchecked only when the stored path is the remind.wav in the
    // application folder. The path itself is shown either way.
    chckbxOwnWav->setChecked(!SameText(wave, Environment().GetAppDir() + "remind.wav"));
    edtWavPath->setText(Q(wave));
    // Browser, Root
    edtBrowser->setText(Q(p.Browser().BrowserPath()));
    const int su = cmbxSuCommands->findText(Q(p.SuCommand()), Qt::MatchFixedString | Qt::MatchCaseSensitive);
    cmbxSuCommands->setCurrentIndex(su >= 0 ? su : (cmbxSuCommands->count() > 0 ? 0 : -1));

    // The starting point for RestartHints, taken before SaveSettings changes the same objects.
    rowCountAtLoad_ = p.Form().RowCount();
    proxy.TakeSnapshot();
}

void TfrmPreferences::SaveSettings()
{
    TPreferencesZv& p = Preferences();
    p.SetAdvSearch(rdgrpAdvSearch->ItemIndex() == 1);
    p.Form().SetRowCount(StrToIntDef(S(cmbxGridSize->currentText()), p.Form().RowCount()));
    p.SetPriceComp(chckPriceCompare->isChecked());
    p.SetSearchListMaxCount(StrToIntDef(S(cmbxSearchlistMaxCount->currentText()), p.SearchListMaxCount()));
    p.SetSearchListExcludeMaxCount(
        StrToIntDef(S(cmbxSearchlistExcludeMaxCount->currentText()), p.SearchListExcludeMaxCount()));
    p.SetSnaeppSearchTimeSpan(GetTimeSpan());

    // The check box and the list share one setting: unchecked stores 0, which LoadSettings reads
    // as off; checked with 5 selected stores 5.
    p.SetRefreshTime(chckbxAutoUpdateAuctionWatchTime->isChecked()
                         ? StrToIntDef(S(cmbxAutoUpdateAuctionWatchTime->currentText()), 30)
                         : 0);
    p.SetRemindRefreshOnStart(chckbxAutoUpdateAuctionWatch->isChecked());
    p.SetRemindIgnoreFinished(chckbxIgnoreFinishedAuctions->isChecked());
    p.SetShowRemainingTime(chckbxShowRemainingTimeInGrid->isChecked());
    p.SetChangeTabOnAddWatch(chckbxAutoChangeToWatchList->isChecked());

    TSettingsProxy& proxy = p.Proxy();
    proxy.SetUsesProxy(rdgrpUseProxyServer->ItemIndex() == 1);
    proxy.SetServer(S(edtProxyServer->text()));
    // The port is a free text field: "8080" gives 8080, while an empty or non-numeric entry gives
    // 80.
    proxy.SetPort(StrToIntDef(S(edtProxyPort->text()), 80));
    proxy.SetNeedsAuthentication(chckbxProxyNeedsAuthentication->isChecked());
    proxy.SetUserName(S(edtProxyUser->text()));
    proxy.SetPassword(S(edtProxyPass->text()));

    p.SetAutoCheckForUpdates(chckbxAutoCheckForUpdates->isChecked());
    p.SetAutoCheckUpdInterval(StrToIntDef(S(cmbxAutoCheckUpdInterval->currentText()), 2));
    p.SetVisitOnSingleClick(CHCKBXVisitOnSingleClick->isChecked());
    // An unchecked box stores an empty path, whatever the disabled field still shows.
    p.SetWavePath(chckbxOwnWav->isChecked() ? S(edtWavPath->text()) : std::string());

    p.Browser().SetBrowserPath(S(edtBrowser->text()));
    p.SetSuCommand(S(cmbxSuCommands->currentText()));
    // Comes last, so that the file gets the values set above.
    p.UpdateFile();
}

std::string TfrmPreferences::RestartHints() const
{
    std::string text;
    // Compares the selection with the value at loading: 20 changed to 50 gives the hint, a change
    // taken back before OK does not.
    if (StrToIntDef(S(cmbxGridSize->currentText()), Preferences().Form().RowCount()) != rowCountAtLoad_)
        text = "Die Änderung der Listengröße wird erst beim naechsten Programmstart wirksam!\n\n";
    // HasChanged looks at the proxy settings and not at the controls, so this part needs
    // SaveSettings to have run. Both hints can appear in one message, each ending with a blank
    // line.
    if (Preferences().Proxy().HasChanged())
        text += "Sie haben die Einstellungen gespeichert. Änderungen der Proxy-Einstellungen werden erst bei einem "
                "Neustart des Programms Zandrovik aktiv!\n\n";
    return text;
}

void TfrmPreferences::ShowRestartHints()
{
    const std::string text = RestartHints();
    if (!text.empty())
        QMessageBox::information(this, "Zandrovik", Q(text), QMessageBox::Ok);
}

bool TfrmPreferences::Execute(TNotifyEvent onClearKeywords, TNotifyEvent onClearExcludeKeywords)
{
    auto dialog = std::make_unique<TfrmPreferences>();
    dialog->setFixedSize(dialog->size());
    dialog->OnClearKeywords = std::move(onClearKeywords);
    dialog->OnClearExcludeKeywords = std::move(onClearExcludeKeywords);
    // Runs before exec(), so that the user starts from the stored values; a cancelled dialog
    // returns without calling SaveSettings.
    dialog->LoadSettings();
    if (dialog->exec() != QDialog::Accepted)
        return false;
    dialog->SaveSettings();
    // The dialog object is still alive after exec() and serves as parent of the message box.
    dialog->ShowRestartHints();
    return true;
}
