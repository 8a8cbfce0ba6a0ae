/*
 * Asks for the parameters of a CSV export in two modal steps: a small form for the number of
 * entries and the delimiter, then a file dialog for saving. The static entry point builds the
 * form, runs it and, once both steps are accepted, reads the form's fields and the chosen file
 * into the caller's variables. The form object therefore has to live through the second step. The
 * constructor lays everything out by measuring widgets whose text is already set, so its
 * statements depend on their order.
 */
#include "src/FormAskForCSVParams.h"
#include "src/UnitQtText.h"

#include "Shared/SysUtils.h"
#include "Shared/UnitEnvironment.h"
#include "src/UnitJustify.h"

#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <memory>

namespace {

constexpr int DialogWidth = 300;

using zv::Q;

} // namespace

TfrmAskForCSVParams::TfrmAskForCSVParams(const std::string& title) : QDialog(nullptr)
{
    setObjectName("frmAskForCSVParams");
    setWindowTitle("Daten Speichern");
    resize(DialogWidth, 200);

    imgHeader = new QLabel(this);
    imgHeader->setObjectName("imgHeader");
    imgHeader->setGeometry(0, 0, DialogWidth, 40);
    MarkAsPicture(imgHeader);
    lblTitle = new QLabel(this);
    lblTitle->setObjectName("lblTitle");
    lblCount = new QLabel("Anzahl", this);
    lblCount->setObjectName("lblCount");
    cmbxCount = new QComboBox(this);
    cmbxCount->setObjectName("cmbxCount");
    cmbxCount->setEditable(true);
    // A typed number stays in the edit line and is not added to the list on Enter. Execute reads
    // the current text, so a typed 75 works like a listed entry.
    cmbxCount->setInsertPolicy(QComboBox::NoInsert);
    for (const char* item : {"Alle", "1", "2", "5", "10", "20", "30", "50", "100"})
        cmbxCount->addItem(item);
    cmbxCount->setCurrentIndex(0);
    cmbxCount->resize(100, cmbxCount->sizeHint().height());
    lblDelimiter = new QLabel("Trennzeichen", this);
    lblDelimiter->setObjectName("lblDelimiter");
    edtDelimiter = new QLineEdit(";", this);
    edtDelimiter->setObjectName("edtDelimiter");
    edtDelimiter->resize(100, edtDelimiter->sizeHint().height());
    btnOK = new QPushButton("OK", this);
    btnOK->setObjectName("btnOK");
    btnOK->setDefault(true);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    btnCancel = new QPushButton("Abbrechen", this);
    btnCancel->setObjectName("btnCancel");
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    ApplyWindowTextRule(this);
    // The title may be wider than the dialog's designed width: the dialog grows with it.
    lblTitle->setText(Q(Format("Daten Speichern für: %s", {title})));
    lblTitle->adjustSize();
    lblTitle->resize(lblTitle->width(), 15);

    // The two directions are set separately: move gives the x, PlaceBelow then the y under the
    // widget above.
    lblTitle->move(8, 0);
    PlaceBelow(lblTitle, imgHeader, 8);
    cmbxCount->move(0, 0);
    PlaceBelow(cmbxCount, lblTitle, 8);
    edtDelimiter->move(0, 0);
    PlaceBelow(edtDelimiter, cmbxCount, 2);
    for (QLabel* label : {lblCount, lblDelimiter})
        label->move(lblTitle->x(), label->y());
    AlignBottom(lblCount, cmbxCount, 2);
    AlignBottom(lblDelimiter, edtDelimiter, 2);
    QWidget* wider = RightMost(lblCount, lblDelimiter);
    PlaceRightOf(cmbxCount, wider, 8);
    PlaceRightOf(edtDelimiter, wider, 8);
    // A title 350 pixels wide gives 8 + 350 + 8 = 366, which exceeds 300 and becomes the width; a
    // short title leaves 300. The banner and the Cancel button use this final width, so they come
    // after it.
    const int width = std::max({DialogWidth, lblTitle->x() + lblTitle->width() + 8,
                                edtDelimiter->x() + edtDelimiter->width() + 8});
    imgHeader->resize(width, imgHeader->height());
    imgHeader->setPixmap(BannerPicture("CSV-Export", QColor(0x2a, 0x62, 0xb0), width, 40));
    btnOK->move(8, 0);
    PlaceBelow(btnOK, edtDelimiter, 8);
    btnCancel->move(width - btnCancel->width() - 8, btnOK->y());
    resize(width, MaxBottomOfChildren(this) + 8);
}

bool TfrmAskForCSVParams::Execute(std::string& delimiter, int& count, std::string& fileName, const std::string& title)
{
    auto dialog = std::make_unique<TfrmAskForCSVParams>(title);
    // Fixed only now, after the constructor has fitted the size to the title.
    dialog->setFixedSize(dialog->size());
    if (dialog->exec() != QDialog::Accepted)
        return false;
    QFileDialog save(nullptr, "Speichern");
    save.setObjectName("SaveDialog1");
    save.setOption(QFileDialog::DontUseNativeDialog);
    save.setAcceptMode(QFileDialog::AcceptSave);
    save.setFileMode(QFileDialog::AnyFile);
    save.setNameFilters({"CSV-Dateien (*.csv)", "Alle Dateien (*.*)"});
    // The export is the user's: it starts in the home folder, not where the program was started.
    save.setDirectory(Q(Environment().HomeDir));
    if (save.exec() != QDialog::Accepted || save.selectedFiles().isEmpty())
        return false;
    delimiter = dialog->edtDelimiter->text().toUtf8().toStdString();
    // "Alle" is no number, so the default -1 comes back, as for other text that does not parse;
    // "20" gives 20.
    count = StrToIntDef(dialog->cmbxCount->currentText().toUtf8().toStdString(), -1);
    fileName = save.selectedFiles().first().toLocal8Bit().toStdString();
    return true;
}
