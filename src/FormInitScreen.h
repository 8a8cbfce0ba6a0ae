// The splash window: shown while the program loads, and the application's first window. Its
// one-shot timer starts the load sequence once the event loop runs, at once when the splash has
// been painted.
#pragma once

#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QProgressBar;
class QTimer;
class TfrmZvlMain;

class TfrmInitScreen : public QWidget {
    Q_OBJECT
public:
    explicit TfrmInitScreen(QWidget* parent = nullptr);
    ~TfrmInitScreen() override;

    QLabel* Image1;
    QLabel* lblmessage;
    QProgressBar* prgrsbrInit;
    QTimer* tmrDelayInit;

    // Runs the load sequence once. Failures raise; they reach the application's exception display
    // and leave the splash on screen with its timer stopped.
    void LoadSequence();

    // Where the load sequence starts the update check (mode 1 automatic, 2 without prompt); empty:
    // the update driver.
    std::function<void(int mode)> OnStartUpdate;

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    std::unique_ptr<TfrmZvlMain> mainWindow_;
    bool painted_ = false;
    // Closed by the user or the window system: the start is given up like on an end request.
    bool closed_ = false;
    void tmrDelayInitTimer();
    // Whether the program has been asked to end or the splash was closed; if so, quits the event loop,
    // and the sequence stops.
    bool EndAsked();
    // Marks a point of the sequence in the start trace; then as EndAsked.
    bool StopAt(const char* point);
    // Shows a step's text (and progress when not negative) and lets the splash repaint.
    void Step(const char* text, int progress);
};
