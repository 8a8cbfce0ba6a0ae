/*
 * Opens the update details dialog and the progress dialog modally and checks what a user would see
 * and what the callers get back. Execute and Run block while their dialog is open, so each test
 * that has to look at a dialog or press one of its buttons hands WhenModal a callback beforehand.
 * The callback reads the widgets by object name, copies the values into locals of the test and
 * presses a button where one is needed. The expectations on these locals follow once the blocking
 * call has returned and the dialog is gone.
 */
#include "Patch/FormAutoUpdateDetails.h"
#include "Patch/FormAutoUpdateProgress.h"
#include "Patch/UnitAutoUpdateParameter.h"
#include "Patch/tests/ModalHelper.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

using zv::test::WhenModal;

namespace {

// Sets just the three fields that the details list shows; the other fields of the new task keep
// their defaults.
void AddTask(TAutoUpdateTasks& tasks, const char* name, int kb, const char* reason)
{
    TRecTaskAutoUpdate* t = tasks.List->AddTask();
    t->FILENAME = name;
    t->SIZEINKB = kb;
    t->ReasonForUpdate = reason;
}

// The check is an EXPECT because gtest's ASSERT macros return without a value and so cannot be
// used in a function that returns a pointer.
template <class T>
T* Find(QWidget* w, const char* name)
{
    T* child = w->findChild<T*>(name);
    EXPECT_NE(child, nullptr) << name;
    return child;
}

} // namespace

TEST(UpdateDetailsDialog, ButtonsAndTextsFollowTheForcedFlag)
{
    // Each row opens a dialog of its own. An empty textStart leaves the text unchecked, as in the
    // second row, whose text the first row has already covered.
    const struct {
        bool forced;
        const char* click;
        bool result;
        QString cancelText;
        QString textStart;
    } cases[] = {
        {false, "btnStartDownload", true, QString::fromUtf8("&Später ausführen"),
         QString::fromUtf8("Das Programm benötigt ein Update relevanter Dateien. Dies kann")},
        {false, "btnCancel", false, QString::fromUtf8("&Später ausführen"), QString()},
        {true, "btnCancel", false, QStringLiteral("Programm beenden"),
         QString::fromUtf8("Das Programm benötigt ein Update relevanter Dateien. Ohne dieses Update")},
    };
    for (const auto& c : cases) {
        TAutoUpdateTasks tasks;
        tasks.Forced = c.forced;
        AddTask(tasks, "Zandrovik", 900, "Neu");
        QString cancelText, text, title;
        int height = 0;
        bool detailsHidden = false;
        // Everything is read before the click, because the click ends Execute and closes the
        // dialog.
        WhenModal([&](QWidget* w) {
            title = w->windowTitle();
            height = w->height();
            cancelText = Find<QPushButton>(w, "btnCancel")->text();
            text = Find<QLabel>(w, "lblDetailsText")->text();
            // isVisible is also false for a child of a hidden window, so the answer means
            // something only while the dialog is still open.
            detailsHidden = !Find<QWidget>(w, "pnlDetails")->isVisible();
            QTest::mouseClick(Find<QPushButton>(w, c.click), Qt::LeftButton);
        });
        EXPECT_EQ(TfrmAutoUpdateDetails::Execute(tasks), c.result) << c.click;
        EXPECT_EQ(title, QString::fromUtf8("Update - Bestätigung"));
        // This is the height with the details folded in; the next test builds its expected height
        // on the same 121.
        EXPECT_EQ(height, 121);
        EXPECT_TRUE(detailsHidden);
        EXPECT_EQ(cancelText, c.cancelText);
        if (!c.textStart.isEmpty()) {
            EXPECT_TRUE(text.startsWith(c.textStart)) << text.toStdString();
        }
    }
}

TEST(UpdateDetailsDialog, DetailsListTheTasksAndGrowTheDialog)
{
    TAutoUpdateTasks tasks;
    AddTask(tasks, "Zandrovik", 1800, "Fehlerbehebung");
    AddTask(tasks, "a.txt", 3, "Neue Texte");
    AddTask(tasks, "zv-1.1.zvp", 40, "");
    QStringList rows;
    int height = 0;
    // The start values are the opposite of what is expected below, so a callback that did not run
    // cannot pass for a success.
    bool detailsEnabled = true, listVisible = false, noticeVisible = true;
    WhenModal([&](QWidget* w) {
        // mouseClick delivers its events before it returns, so the unfolded state can be read on
        // the next line.
        QTest::mouseClick(Find<QPushButton>(w, "btnDetails"), Qt::LeftButton);
        detailsEnabled = Find<QPushButton>(w, "btnDetails")->isEnabled();
        height = w->height();
        auto* list = Find<QTreeWidget>(w, "lstvwDetails");
        listVisible = list->isVisible();
        noticeVisible = Find<QWidget>(w, "pnlDetailsNotAvailable")->isVisible();
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            auto* item = list->topLevelItem(i);
            rows << item->text(0) + "|" + item->text(1) + "|" + item->text(2);
        }
        QTest::mouseClick(Find<QPushButton>(w, "btnCancel"), Qt::LeftButton);
    });
    EXPECT_FALSE(TfrmAutoUpdateDetails::Execute(tasks));
    // Three tasks at 16 each give 48; with the folded height of 121 and a further 80 that makes
    // 249.
    EXPECT_EQ(height, 16 * 3 + 121 + 80);
    EXPECT_FALSE(detailsEnabled);
    EXPECT_TRUE(listVisible);
    EXPECT_FALSE(noticeVisible);
    // The rows keep the order in which the tasks were added, and an empty reason leaves an empty
    // third column.
    EXPECT_EQ(rows, (QStringList{"Zandrovik|1800 KB|Fehlerbehebung", "a.txt|3 KB|Neue Texte", "zv-1.1.zvp|40 KB|"}));
}

TEST(UpdateProgress, ReportsWithoutADialogAreIgnored)
{
    // Run has not been called, so there is no dialog to report to: the setters must cope with
    // that, and Continue answers false.
    TAutoUpdateProgressHandler handler;
    handler.TotalMax = 3;
    handler.SetTotalPosition(2);
    handler.SetFilePosition(5);
    handler.SetFileText("x");
    EXPECT_FALSE(handler.Continue());
}

TEST(UpdateProgress, WorkRunsBesideTheShownDialogWhichShowsItsPositionsAndThenCloses)
{
    TAutoUpdateProgressHandler handler;
    // Written by the GUI thread and polled by the worker, hence atomic. The plain locals that the
    // worker sets are read after Run has returned.
    std::atomic<bool> seen{false};
    bool cont = false;
    std::thread::id worker;
    QString title, cancelText;
    int total = -1, totalMax = -1, file = -1;
    // The GUI thread looks at the dialog while the work waits for it.
    WhenModal([&](QWidget* w) {
        title = w->windowTitle();
        cancelText = Find<QPushButton>(w, "btnCancel")->text();
        auto* totalBar = Find<QProgressBar>(w, "prgsbrTotal");
        auto* fileBar = Find<QProgressBar>(w, "prgrsbrActFile");
        // The values read are checked below.
        static_cast<void>(QTest::qWaitFor([&] { return totalBar->value() == 3 && fileBar->value() == 50; }));
        total = totalBar->value();
        totalMax = totalBar->maximum();
        file = fileBar->value();
        seen = true;
    });
    handler.Run([&](TProgressHandlerBase* sender) {
        EXPECT_EQ(sender, &handler);
        worker = std::this_thread::get_id();
        handler.TotalMax = 4;
        handler.SetTotalPosition(3);
        handler.FileMax = 100;
        handler.SetFilePosition(50);
        cont = handler.Continue();
        // Keeps the work alive until the GUI thread has read the bars; otherwise the dialog could
        // close before the callback sees 3 and 50.
        while (!seen)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    EXPECT_NE(worker, std::this_thread::get_id());
    EXPECT_EQ(title, QStringLiteral("Aktualisierung"));
    EXPECT_EQ(cancelText, QStringLiteral("Abbrechen"));
    EXPECT_EQ(total, 3);
    EXPECT_EQ(totalMax, 4);
    EXPECT_EQ(file, 50);
    EXPECT_TRUE(cont);
    EXPECT_FALSE(handler.Cancelled());
    EXPECT_EQ(handler.Form, nullptr);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(UpdateProgress, CancelTellsTheWorkToStopAndTheDialogClosesWhenItHas)
{
    TAutoUpdateProgressHandler handler;
    WhenModal([](QWidget* w) { Find<QPushButton>(w, "btnCancel")->click(); });
    int rounds = 0;
    handler.Run([&](TProgressHandlerBase*) {
        // Nothing but a false answer from Continue ends this loop, so Run returns only if the
        // click on the button reaches the worker.
        while (handler.Continue()) {
            ++rounds;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    EXPECT_TRUE(handler.Cancelled());
    EXPECT_EQ(handler.Form, nullptr);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(UpdateProgress, DialogClosesAfterAnExceptionAndPassesItOn)
{
    TAutoUpdateProgressHandler handler;
    // An exception that leaves a thread's function ends the whole process, so Run has to catch it
    // in the worker and throw it again in the calling thread.
    EXPECT_THROW(handler.Run([](TProgressHandlerBase*) { throw std::runtime_error("download broke"); }),
                 std::runtime_error);
    EXPECT_EQ(handler.Form, nullptr);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}
