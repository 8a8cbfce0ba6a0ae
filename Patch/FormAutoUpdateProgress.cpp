#include "Patch/FormAutoUpdateProgress.h"

#include <QCoreApplication>
#include <QFont>
#include <QLabel>
#include <QProgressBar>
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
    // No border icons: the downloads cannot be cancelled.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(292, 111);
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
}

void TfrmAutoUpdateProgress::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!activated_) {
        activated_ = true;
        // Once the dialog is on screen; the modal loop is running by then.
        QTimer::singleShot(0, this, &TfrmAutoUpdateProgress::FormActivate);
    }
}

void TfrmAutoUpdateProgress::FormActivate()
{
    QCoreApplication::processEvents();
    try {
        if (OnRun)
            OnRun(this);
    } catch (...) {
        failure_ = std::current_exception();
    }
    accept();
}

bool TfrmAutoUpdateProgress::Execute(TRunEvent onRun)
{
    TfrmAutoUpdateProgress form;
    form.OnRun = std::move(onRun);
    const bool ok = form.exec() == QDialog::Accepted;
    if (form.failure_)
        std::rethrow_exception(form.failure_);
    return ok;
}

void TAutoUpdateProgressHandler::OnRun(void* sender)
{
    Form = static_cast<TfrmAutoUpdateProgress*>(sender);
    if (Method)
        Method(this);
}

bool TAutoUpdateProgressHandler::Continue()
{
    QCoreApplication::processEvents();
    return Form != nullptr;
}

void TAutoUpdateProgressHandler::SetTotalPosition(int position)
{
    if (!Form)
        return;
    Form->prgsbrTotal->setRange(0, TotalMax);
    Form->prgsbrTotal->setValue(position);
    QCoreApplication::processEvents();
}

void TAutoUpdateProgressHandler::SetTotalText(const std::string&)
{
    if (Form)
        QCoreApplication::processEvents();
}

void TAutoUpdateProgressHandler::SetFilePosition(int position)
{
    if (!Form)
        return;
    Form->prgrsbrActFile->setRange(0, FileMax);
    Form->prgrsbrActFile->setValue(position);
    QCoreApplication::processEvents();
}

void TAutoUpdateProgressHandler::SetFileText(const std::string&)
{
    if (Form)
        QCoreApplication::processEvents();
}

void TAutoUpdateProgressHandler::Run(TMethod method)
{
    Method = std::move(method);
    struct Reset {
        TAutoUpdateProgressHandler* h;
        ~Reset() { h->Form = nullptr; }
    } reset{this};
    TfrmAutoUpdateProgress::Execute([this](TfrmAutoUpdateProgress* form) { OnRun(form); });
}
