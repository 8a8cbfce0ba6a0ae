// The about box "Zandrovik - Info".
#pragma once

#include <QDialog>

class QLabel;
class TZvSpeedButton;

class TfrmInfoScreen : public QDialog {
public:
    static void Execute();

    TfrmInfoScreen();

    QLabel* imgTitle;
    TZvSpeedButton* spdbtnClose;
};
