// The dialog "Daten Speichern" that asks for the number of entries and the delimiter of a CSV
// export, then for the file.
#pragma once

#include <QDialog>

#include <string>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TfrmAskForCSVParams : public QDialog {
public:
    // True when the user confirmed the dialog and chose a file; only then are the three arguments
    // written. Count -1 means all entries; the delimiter is taken as typed.
    static bool Execute(std::string& delimiter, int& count, std::string& fileName, const std::string& title);

    explicit TfrmAskForCSVParams(const std::string& title);

    QLabel* imgHeader;
    QLabel* lblTitle;
    QLabel* lblCount;
    QComboBox* cmbxCount;
    QLabel* lblDelimiter;
    QLineEdit* edtDelimiter;
    QPushButton* btnOK;
    QPushButton* btnCancel;
};
