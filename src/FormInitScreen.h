// The splash window: shown while the program loads, and the application's first window. Its
// one-shot timer starts the load sequence once the event loop runs.
#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;
class QTimer;

class TfrmInitScreen : public QWidget {
    Q_OBJECT
public:
    explicit TfrmInitScreen(QWidget* parent = nullptr);

    QLabel* Image1;
    QLabel* lblmessage;
    QProgressBar* prgrsbrInit;
    QTimer* tmrDelayInit;

    // Runs the load sequence once. Failures raise; they reach the application's exception display
    // and leave the splash on screen with its timer stopped.
    void LoadSequence();

private:
    void FormCreate();
    void tmrDelayInitTimer();
};
