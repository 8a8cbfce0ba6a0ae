/*
 * Builds the update dialog in code and runs it modally through Execute. The constructor creates a
 * fixed button area and two panels below it, then shrinks the window so that only the buttons
 * show. A click on the details button fills the list from Tasks and enlarges the window through
 * SetClientHeight; resizeEvent then lays out the lower panels. Execute must set Tasks before the
 * dialog runs, and returns whether the user accepted.
 */
#include "Patch/FormAutoUpdateDetails.h"

#include "Patch/UnitAutoUpdateParameter.h"

#include <QFont>
#include <QHeaderView>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QTreeWidget>

namespace {

constexpr int FormWidth = 479;
constexpr int ButtonPanelHeight = 121;

// Task texts are bytes in the local 8-bit encoding, unlike the UTF-8 literals of this dialog, so
// they need their own conversion.
QString Q(const std::string& s)
{
    return QString::fromLocal8Bit(s.data(), static_cast<qsizetype>(s.size()));
}

// The label belongs to its parent, which deletes it. The font size is in pixels because the labels
// sit in fixed pixel rectangles.
QLabel* MakeLabel(QWidget* parent, const QString& text, const char* name)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    QFont font("Nimbus Sans l");
    font.setPixelSize(13);
    label->setFont(font);
    return label;
}

} // namespace

TfrmAutoUpdateDetails::TfrmAutoUpdateDetails(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmAutoUpdateDetails");
    setWindowTitle(QString::fromUtf8("Update - Bestätigung"));
    // The window is painted in the palette's Button colour, which is the role Execute changes when
    // a colour is given.
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);

    pnlButtons = new QWidget(this);
    pnlButtons->setObjectName("pnlButtons");
    pnlButtons->setGeometry(0, 0, FormWidth, ButtonPanelHeight);
    lblDetailsText = MakeLabel(
        pnlButtons,
        QString::fromUtf8("Das Programm benötigt ein Update relevanter Dateien. Dies kann je nach Internetverbindung "
                          "unterschiedlich lange dauern. Möchten Sie das Update jetzt oder zu einem späteren Zeitpunkt "
                          "ausführen?"),
        "lblDetailsText");
    lblDetailsText->setAlignment(Qt::AlignCenter);
    lblDetailsText->setWordWrap(true);
    lblDetailsText->setGeometry(8, 8, FormWidth - 16, 64);

    btnStartDownload = new QPushButton(QStringLiteral("Download &beginnen"), pnlButtons);
    btnStartDownload->setObjectName("btnStartDownload");
    btnStartDownload->setGeometry(8, 84, 145, 27);
    btnStartDownload->setDefault(true);
    btnCancel = new QPushButton(QString::fromUtf8("&Später ausführen"), pnlButtons);
    btnCancel->setObjectName("btnCancel");
    btnCancel->setGeometry(167, 84, 145, 27);
    btnDetails = new QPushButton(QStringLiteral("Details an&zeigen >>"), pnlButtons);
    btnDetails->setObjectName("btnDetails");
    // The buttons fill the width evenly: 145 wide with gaps of 14, so they start at 8, 167 and
    // 326, and the last ends at 471, 8 short of the form width.
    btnDetails->setGeometry(326, 84, 145, 27);
    connect(btnStartDownload, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnDetails, &QPushButton::clicked, this, &TfrmAutoUpdateDetails::btnDetailsClick);

    pnlDetails = new QWidget(this);
    pnlDetails->setObjectName("pnlDetails");
    pnlDetails->hide();
    lstvwDetails = new QTreeWidget(pnlDetails);
    lstvwDetails->setObjectName("lstvwDetails");
    lstvwDetails->setRootIsDecorated(false);
    lstvwDetails->setSelectionBehavior(QAbstractItemView::SelectRows);
    lstvwDetails->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lstvwDetails->setHeaderLabels({QStringLiteral("Dateiname"), QString::fromUtf8("Größe"), QString::fromUtf8("Erklärung")});
    lstvwDetails->setColumnWidth(0, 120);
    lstvwDetails->setColumnWidth(1, 60);
    lstvwDetails->setColumnWidth(2, 270);
    lstvwDetails->headerItem()->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    lblTotalSize = MakeLabel(pnlDetails, QString::fromUtf8("Gesamtgröße"), "lblTotalSize");

    pnlDetailsNotAvailable = new QWidget(this);
    pnlDetailsNotAvailable->setObjectName("pnlDetailsNotAvailable");
    lblDetailsNotAvailable = MakeLabel(
        pnlDetailsNotAvailable,
        QString::fromUtf8(
            "Leider konnten die Detailinformationen nicht vom Server abgerufen werden, die Anzeige von Dateigröße und "
            "-verwendungszweck ist daher nicht möglich. Die Downloadgröße bewegt sich aber im Allgemeinen im Bereich von "
            "ca. 50 KB für übliche Updates bis maximal 2 MB (sofern die Anwendung selbst ausgetauscht werden muss). Wenn "
            "Sie den Download starten, werden Sie bei jeder einzelnen Datei über die Größe separat informiert."),
        "lblDetailsNotAvailable");
    lblDetailsNotAvailable->setWordWrap(true);

    // Only the text and the three buttons are visible at first.
    SetClientHeight(ButtonPanelHeight);
    btnStartDownload->setFocus();
}

// The limits are moved before the resize because Qt keeps a new size within them; with the old
// limits still set, the window could not grow.
void TfrmAutoUpdateDetails::SetClientHeight(int height)
{
    // The dialog is not resizable by the user.
    setMinimumSize(FormWidth, height);
    setMaximumSize(FormWidth, height);
    resize(FormWidth, height);
}

void TfrmAutoUpdateDetails::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // Everything below the button area, 0 while the window is collapsed. The max calls keep
    // heights from going negative then. At a height of 249 the rest is 128: the list gets 100 and
    // the total label starts at 104 within its panel.
    const int rest = std::max(0, height() - ButtonPanelHeight);
    pnlDetails->setGeometry(0, ButtonPanelHeight, width(), rest);
    pnlDetailsNotAvailable->setGeometry(0, ButtonPanelHeight, width(), rest);
    lstvwDetails->setGeometry(8, 0, width() - 16, std::max(0, rest - 28));
    lblTotalSize->setGeometry(8, std::max(0, rest - 24), width() - 16, 15);
    lblDetailsNotAvailable->setGeometry(8, 0, width() - 16, std::max(0, rest - 8));
}

void TfrmAutoUpdateDetails::btnDetailsClick()
{
    // The rows are appended below, so a second click would list the tasks twice. Disabling the
    // button prevents that.
    btnDetails->setEnabled(false);
    int count = 0;
    if (Tasks) {
        for (int i = 0; i < Tasks->List->GetCount(); ++i) {
            const TRecTaskAutoUpdate& task = *Tasks->List->Items(i);
            // Passing the tree as parent appends the row and gives the tree ownership of it.
            auto* item = new QTreeWidgetItem(lstvwDetails);
            item->setText(0, Q(task.FILENAME));
            item->setText(1, QStringLiteral("%1 KB").arg(task.SIZEINKB));
            item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
            item->setText(2, Q(task.ReasonForUpdate));
        }
        count = Tasks->List->GetCount();
    }
    pnlDetails->show();
    pnlDetailsNotAvailable->hide();
    // 16 pixels for each row plus 80 for the rest of the panel: three tasks give 48 + 121 + 80 =
    // 249, and no tasks 201.
    SetClientHeight(16 * count + ButtonPanelHeight + 80);
}

bool TfrmAutoUpdateDetails::Execute(TAutoUpdateTasks& tasks, std::uint32_t color)
{
    TfrmAutoUpdateDetails form;
    if (color != clNone) {
        QPalette pal = form.palette();
        // Red is in the lowest byte, so 0x00FF8000 becomes red 0, green 128, blue 255.
        pal.setColor(QPalette::Button, QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF));
        form.setPalette(pal);
    }
    // Only borrowed: the form is a local object and is gone before the caller's tasks can be.
    form.Tasks = &tasks;
    form.btnDetails->setEnabled(true);
    // A forced update changes just the wording. The second button still rejects the dialog, so
    // ending the program is left to the caller when false comes back.
    if (tasks.Forced) {
        form.btnCancel->setText(QStringLiteral("Programm beenden"));
        form.lblDetailsText->setText(QString::fromUtf8(
            "Das Programm benötigt ein Update relevanter Dateien. Ohne dieses Update ist die weitere Nutzung des "
            "Programms nicht möglich. Möchten Sie das Update jetzt ausführen oder das Programm beenden?"));
    }
    // exec blocks until the dialog closes. Escape or closing the window rejects it as well and
    // gives false.
    return form.exec() == QDialog::Accepted;
}
