/*
 * Lets a long job run on its own std::thread behind a modal dialog and brings its outcome back to
 * the caller. Execute enters the modal loop, whose first show event queues FormActivate; that
 * starts the poll timer and the worker. The worker leaves positions, a possible exception and a
 * done flag in members, and the GUI thread collects them on timer ticks, joins the worker and
 * closes. The handler at the end plugs a download method into this, turning its progress calls
 * into posted positions and the dialog's cancel into the answer of Continue.
 */
#include "Patch/FormAutoUpdateProgress.h"

#include <QCoreApplication>
#include <QFont>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>

namespace {

QLabel* MakeLabel(QWidget* parent, const QString& text, const char* name, int x, int y, int w)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    QFont font("Nimbus Sans l");
    font.setPixelSize(13);
    label->setFont(font);
    label->setGeometry(x, y, w, 15);
    return label;
}

} // namespace

TfrmAutoUpdateProgress::TfrmAutoUpdateProgress(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmAutoUpdateProgress");
    setWindowTitle(QStringLiteral("Aktualisierung"));
    // No border icons: the button below is the one way to cancel.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(292, 141);
    QLabel* heading = MakeLabel(this, QStringLiteral("Dateidownload"), "lblHeading", 8, 6, 276);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    MakeLabel(this, QStringLiteral("Aktuelle Datei"), "lblActFile", 8, 26, 276);
    prgrsbrActFile = new QProgressBar(this);
    prgrsbrActFile->setObjectName("prgrsbrActFile");
    prgrsbrActFile->setGeometry(8, 42, 276, 16);
    prgrsbrActFile->setTextVisible(false);
    MakeLabel(this, QStringLiteral("Gesamt"), "lblTotal", 8, 66, 276);
    prgsbrTotal = new QProgressBar(this);
    prgsbrTotal->setObjectName("prgsbrTotal");
    prgsbrTotal->setGeometry(8, 82, 276, 16);
    prgsbrTotal->setTextVisible(false);
    btnCancel = new QPushButton(QStringLiteral("Abbrechen"), this);
    btnCancel->setObjectName("btnCancel");
    btnCancel->setGeometry(196, 108, 88, 26);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmAutoUpdateProgress::reject);
}

TfrmAutoUpdateProgress::~TfrmAutoUpdateProgress()
{
    // Only reached with a running worker when the dialog goes without its event loop ending
    // normally; the work is told to stop and awaited, never left with a dangling dialog.
    if (worker_.joinable()) {
        if (OnCancel)
            OnCancel();
        // A std::thread destroyed while still joinable ends the process through std::terminate, so
        // the join has to come before the members go.
        worker_.join();
    }
}

void TfrmAutoUpdateProgress::reject()
{
    // Without a worker there is nothing to wait for, so the dialog closes at once and Execute
    // returns false.
    if (!worker_.joinable()) {
        QDialog::reject();
        return;
    }
    // From here the dialog stays open until the worker returns, and then WorkDone accepts it.
    // Execute therefore returns true even after such a cancel.
    btnCancel->setEnabled(false);
    if (OnCancel)
        OnCancel();
}

void TfrmAutoUpdateProgress::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A dialog can be shown more than once; the flag keeps a second show from starting another
    // worker over the first.
    if (!activated_) {
        activated_ = true;
        // Once the dialog is on screen; the modal loop is running by then.
        QTimer::singleShot(0, this, &TfrmAutoUpdateProgress::FormActivate);
    }
}

void TfrmAutoUpdateProgress::FormActivate()
{
    poll_ = new QTimer(this);
    connect(poll_, &QTimer::timeout, this, &TfrmAutoUpdateProgress::Poll);
    poll_->start(25);
    worker_ = std::thread([this] {
        try {
            if (OnRun)
                OnRun(this);
        } catch (...) {
            // An exception leaving the thread function would terminate the process. It is kept
            // here until Execute can raise it in the caller's thread.
            failure_ = std::current_exception();
        }
        // Set after success and failure alike, or the dialog would never close. The release pairs
        // with the acquire in Poll, which makes failure_ and the last relaxed positions visible
        // there.
        done_.store(true, std::memory_order_release);
    });
}

namespace {
void ShowPosition(QProgressBar* bar, int max, int position)
{
    // The range goes first because QProgressBar ignores a value outside it: on a bar still at
    // 0..100, position 150 of 200 would be dropped. A maximum of 0, as before the first post,
    // gives Qt's busy display.
    if (bar->maximum() != max)
        bar->setRange(0, max);
    if (bar->value() != position)
        bar->setValue(position);
}
} // namespace

void TfrmAutoUpdateProgress::PostFilePosition(int max, int position)
{
    // Two separate stores, so one tick may pair a new maximum with the old position; a later tick
    // puts that right.
    fileMax_.store(max, std::memory_order_relaxed);
    filePosition_.store(position, std::memory_order_relaxed);
}

void TfrmAutoUpdateProgress::PostTotalPosition(int max, int position)
{
    totalMax_.store(max, std::memory_order_relaxed);
    totalPosition_.store(position, std::memory_order_relaxed);
}

void TfrmAutoUpdateProgress::Poll()
{
    // Read before the positions: the last ones the worker posted are shown before the dialog closes.
    const bool done = done_.load(std::memory_order_acquire);
    ShowPosition(prgrsbrActFile, fileMax_.load(std::memory_order_relaxed),
                 filePosition_.load(std::memory_order_relaxed));
    ShowPosition(prgsbrTotal, totalMax_.load(std::memory_order_relaxed),
                 totalPosition_.load(std::memory_order_relaxed));
    if (done) {
        poll_->stop();
        WorkDone();
    }
}

void TfrmAutoUpdateProgress::WorkDone()
{
    // The worker sets done_ as its last step, so this join hardly blocks the GUI.
    if (worker_.joinable())
        worker_.join();
    accept();
}

bool TfrmAutoUpdateProgress::Execute(TRunEvent onRun, std::function<void()> onCancel)
{
    TfrmAutoUpdateProgress form;
    form.OnRun = std::move(onRun);
    form.OnCancel = std::move(onCancel);
    const bool ok = form.exec() == QDialog::Accepted;
    // Read only after exec has returned; on the normal way out WorkDone has joined the worker by
    // then.
    if (form.failure_)
        std::rethrow_exception(form.failure_);
    return ok;
}

void TAutoUpdateProgressHandler::OnRun(void* sender)
{
    // Set before Method runs, since positions are dropped while Form is null. The sender must be a
    // pointer to the dialog, as the cast from void* checks nothing.
    Form = static_cast<TfrmAutoUpdateProgress*>(sender);
    if (Method)
        Method(this);
}

bool TAutoUpdateProgressHandler::Continue()
{
    // Asked from the download thread; in the GUI thread (no dialog) the events still get their turn.
    const QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread())
        QCoreApplication::processEvents();
    // Without a dialog the answer is false even though nobody cancelled, so a caller outside Run
    // must not take it for a cancel.
    return Form != nullptr && !cancelled_;
}

void TAutoUpdateProgressHandler::SetTotalPosition(int position)
{
    if (Form)
        Form->PostTotalPosition(TotalMax, position);
}

// Texts are dropped here and in SetFileText: the dialog's labels are fixed captions.
void TAutoUpdateProgressHandler::SetTotalText(const std::string&) {}

void TAutoUpdateProgressHandler::SetFilePosition(int position)
{
    if (Form)
        Form->PostFilePosition(FileMax, position);
}

void TAutoUpdateProgressHandler::SetFileText(const std::string&) {}

void TAutoUpdateProgressHandler::Run(TMethod method)
{
    Method = std::move(method);
    // Cleared at the start rather than the end, so Cancelled still answers for this run after it
    // returns.
    cancelled_ = false;
    // The dialog lives inside Execute; this clears the pointer to it even when Execute throws the
    // worker's exception.
    struct Reset {
        TAutoUpdateProgressHandler* h;
        ~Reset() { h->Form = nullptr; }
    } reset{this};
    TfrmAutoUpdateProgress::Execute([this](TfrmAutoUpdateProgress* form) { OnRun(form); },
                                    [this] { cancelled_ = true; });
}
