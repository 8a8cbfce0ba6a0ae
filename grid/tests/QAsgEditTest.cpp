/*
 * Checks an edit box with a button at its right edge by sending events to the inner edit box and
 * reading back the text, the geometry and what the handlers recorded. Geometry and enabling are
 * tested on a control of their own, while input, focus, mouse and dragging need a visible, active
 * window. The handlers write into local variables of the test, and the expectations then compare
 * the order and the arguments of the calls. The drag test feeds the same sequence of events to the
 * plain control and to the date picker, then drags one onto the other.
 */
#include "grid/QAsgEdit.h"
#include "grid/QAsgDP.h"

#include "DragEvents.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include <string>
#include <vector>

namespace {

// Gives each test a fresh window in which the control can lose the focus to a second edit box. The
// window owns both widgets, so a test must not delete them.
class EditBtnFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A window with the control and a plain edit box to move the focus to.
        auto* layout = new QHBoxLayout(&window);
        // Created without a parent; adding it to the window's layout makes it a child of the
        // window.
        control = new TZvGridEditBtnBase;
        other = new QLineEdit;
        layout->addWidget(control);
        layout->addWidget(other);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Keyboard focus reaches a widget only in the active window, so activation is requested
        // and its events are processed before the test body starts.
        window.activateWindow();
        QApplication::processEvents();
    }

    QWidget window;
    TZvGridEditBtnBase* control = nullptr;
    QLineEdit* other = nullptr;
};

} // namespace

// The button keeps its 16 pixels at any width and the edit box gets the rest: at the initial 125
// pixels that is 125 - 16 = 109, which is also the button's x.
TEST(EditBtnGeometry, EditFillsTheControlButTheButtonAtTheRightEdge)
{
    TZvGridEditBtnBase control;
    EXPECT_EQ(control.size(), QSize(125, 25));
    EXPECT_EQ(control.Edit()->geometry(), QRect(0, 0, 109, 25));
    EXPECT_EQ(control.Button()->geometry(), QRect(109, 0, 16, 25));
    EXPECT_EQ(control.Button()->text(), "..");

    struct Case {
        QSize size;
        QRect edit;
        QRect button;
    };
    // At 200 pixels the edit box gets 200 - 16 = 184. At 10 the difference would be -6, so its
    // width stops at 0 and the button starts at 0, reaching past the control's right edge.
    const std::vector<Case> cases = {
        {{200, 30}, {0, 0, 184, 30}, {184, 0, 16, 30}},
        {{16, 20}, {0, 0, 0, 20}, {0, 0, 16, 20}},
        {{10, 20}, {0, 0, 0, 20}, {0, 0, 16, 20}}, // narrower than the button: the edit box vanishes
    };
    // Qt holds back the resize event of a hidden widget until it is shown, so the control has to
    // be visible for the children to follow each resize at once.
    control.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&control));
    for (const Case& c : cases) {
        control.resize(c.size);
        EXPECT_EQ(control.Edit()->geometry(), c.edit) << c.size.width();
        EXPECT_EQ(control.Button()->geometry(), c.button) << c.size.width();
    }
}

TEST(EditBtnGeometry, ButtonTextAndHint)
{
    TZvGridEditBtnBase control;
    control.SetButtonText("...");
    // The hint holds a letter outside ASCII, so the comparison with fromUtf8 also covers the
    // decoding of the narrow string.
    control.SetButtonHint("Wert wählen");
    EXPECT_EQ(control.Button()->text(), "...");
    EXPECT_EQ(control.Button()->toolTip(), QString::fromUtf8("Wert wählen"));
}

// Disabling the control also clears EditorEnabled, and enabling it again does not restore the
// flag. Code that switches the control off for a while must therefore set EditorEnabled itself
// afterwards to get a usable edit box.
TEST(EditBtnEnabling, DisablingClearsEditorEnabledSoTheEditStaysOffAfterReenabling)
{
    TZvGridEditBtnBase control;
    control.SetEnabled(false);
    EXPECT_FALSE(control.Edit()->isEnabled());
    EXPECT_FALSE(control.Button()->isEnabled());
    EXPECT_FALSE(control.EditorEnabled());

    // Brings back the button alone; the edit box waits for the SetEditorEnabled call below.
    control.SetEnabled(true);
    EXPECT_FALSE(control.Edit()->isEnabled());
    EXPECT_TRUE(control.Button()->isEnabled());

    control.SetEditorEnabled(true);
    EXPECT_TRUE(control.Edit()->isEnabled());

    // EditorEnabled alone locks the edit box and leaves the button alone.
    control.SetEditorEnabled(false);
    EXPECT_FALSE(control.Edit()->isEnabled());
    EXPECT_TRUE(control.Button()->isEnabled());
    EXPECT_TRUE(control.Enabled());
}

TEST_F(EditBtnFixture, ButtonClickRaisesOnButtonClickWithTheControlAsSender)
{
    std::vector<TZvGridEditBtnBase*> senders;
    control->OnButtonClick = [&](TZvGridEditBtnBase* sender) { senders.push_back(sender); };
    QTest::mouseClick(control->Button(), Qt::LeftButton);
    ASSERT_EQ(senders.size(), 1u);
    EXPECT_EQ(senders[0], control);

    // A disabled button swallows the click, so the count stays at the one from above.
    control->SetEnabled(false);
    QTest::mouseClick(control->Button(), Qt::LeftButton);
    EXPECT_EQ(senders.size(), 1u);
}

TEST_F(EditBtnFixture, TypedTextReachesTheEditAndRaisesOnChange)
{
    int changes = 0;
    control->OnChange = [&](TZvGridEditBtnBase*) { ++changes; };
    control->setFocus();
    QTest::keyClicks(control->Edit(), "Zange");
    EXPECT_EQ(control->Text(), "Zange");
    // One change for each of the five letters. The backspace makes it six and SetText seven, so
    // setting the text from code raises OnChange just as typing does.
    EXPECT_EQ(changes, 5);
    QTest::keyClick(control->Edit(), Qt::Key_Backspace);
    EXPECT_EQ(control->Text(), "Zang");

    control->SetText("neu");
    EXPECT_EQ(control->Edit()->text(), "neu");
    EXPECT_EQ(changes, 7);
}

// The handlers get the key by reference: writing 0 drops it and writing another value replaces it.
// Typing "axc" thus yields "bc", as a becomes b, x is dropped and c passes unchanged.
TEST_F(EditBtnFixture, KeyHandlersDropAndReplaceKeys)
{
    std::vector<char> pressed;
    control->OnKeyPress = [&](TZvGridEditBtnBase*, char& key) {
        // Recorded before the key is changed, so the list shows what arrived and not what the edit
        // box received.
        pressed.push_back(key);
        if (key == 'x')
            key = 0;
        else if (key == 'a')
            key = 'b';
    };
    control->OnKeyDown = [](TZvGridEditBtnBase*, int& key, Qt::KeyboardModifiers) {
        if (key == Qt::Key_Delete)
            key = 0;
    };
    std::vector<int> released;
    control->OnKeyUp = [&](TZvGridEditBtnBase*, int& key, Qt::KeyboardModifiers) { released.push_back(key); };
    control->setFocus();
    QTest::keyClicks(control->Edit(), "axc");
    EXPECT_EQ(control->Text(), "bc");
    EXPECT_EQ(pressed, (std::vector<char>{'a', 'x', 'c'}));
    // The release of x is still reported although its press was dropped: OnKeyUp does not depend
    // on what OnKeyPress decided.
    EXPECT_EQ(released, (std::vector<int>{Qt::Key_A, Qt::Key_X, Qt::Key_C}));

    // With the cursor in front of the b, Delete would remove it if OnKeyDown did not set the key
    // to 0.
    control->Edit()->setCursorPosition(0);
    QTest::keyClick(control->Edit(), Qt::Key_Delete);
    EXPECT_EQ(control->Text(), "bc");
    // Control characters arrive as characters too (backspace #8, Enter #13).
    pressed.clear();
    // Moves the cursor behind the c so that the backspace has something to remove. End itself has
    // no character and so leaves no entry in the list.
    QTest::keyClick(control->Edit(), Qt::Key_End);
    QTest::keyClick(control->Edit(), Qt::Key_Backspace);
    EXPECT_EQ(control->Text(), "b");
    EXPECT_EQ(pressed, (std::vector<char>{'\b'}));
}

// A character outside ASCII does not fit the single char of OnKeyPress and arrives as a UTF-8
// string instead. Setting handled keeps it from the edit box, so both letters are reported but ß
// is missing from the text.
TEST_F(EditBtnFixture, TextBeyondAsciiGoesToOnKeyString)
{
    std::vector<std::string> strings;
    control->OnKeyString = [&](TZvGridEditBtnBase*, std::string& s, bool& handled) {
        strings.push_back(s);
        handled = s == "ß";
    };
    control->setFocus();
    // The presses are built by hand to pair each key code with its text. They can live on the
    // stack because sendEvent delivers them before it returns.
    for (auto [key, text] : {std::pair{Qt::Key_Adiaeresis, "ä"}, std::pair{Qt::Key_ssharp, "ß"}}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString::fromUtf8(text));
        QApplication::sendEvent(control->Edit(), &press);
    }
    EXPECT_EQ(control->Text(), "ä");
    EXPECT_EQ(strings, (std::vector<std::string>{"ä", "ß"}));
}

TEST_F(EditBtnFixture, ReturnPressedAndCharCase)
{
    int returns = 0;
    control->OnReturnPressed = [&](TZvGridEditBtnBase*) { ++returns; };
    // The conversion happens while typing: the keys a and b are sent in lower case and the text
    // reads AB.
    control->SetCharCase(TEditCharCase::ecUpperCase);
    control->setFocus();
    QTest::keyClicks(control->Edit(), "ab");
    QTest::keyClick(control->Edit(), Qt::Key_Return);
    EXPECT_EQ(control->Text(), "AB");
    EXPECT_EQ(returns, 1);
}

TEST_F(EditBtnFixture, SelectionIsPassedToTheEdit)
{
    control->SetText("abcdef");
    // The start counts from 0 and the length runs on from there: 2 and 3 in "abcdef" select c, d
    // and e.
    control->SetSelStart(2);
    control->SetSelLength(3);
    EXPECT_EQ(control->Edit()->selectedText(), "cde");
    EXPECT_EQ(control->SelStart(), 2);
    EXPECT_EQ(control->SelLength(), 3);
}

TEST_F(EditBtnFixture, EnterAndExitWhenTheFocusCrossesTheControlsEdge)
{
    // The focus is parked in the other box before the handlers are attached, so that the log holds
    // just the two crossings made below.
    other->setFocus();
    QApplication::processEvents();
    std::vector<std::string> log;
    control->OnEnter = [&](TZvGridEditBtnBase*) { log.push_back("enter"); };
    control->OnExit = [&](TZvGridEditBtnBase*) { log.push_back("exit"); };
    // Focus given to the control ends up in its edit box, and this counts as one enter.
    control->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    EXPECT_TRUE(control->Edit()->hasFocus());

    // Using the button keeps the focus in the edit box: no exit.
    QTest::mouseClick(control->Button(), Qt::LeftButton);
    EXPECT_TRUE(control->Edit()->hasFocus());

    other->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    EXPECT_EQ(log, (std::vector<std::string>{"enter", "exit"}));
}

TEST_F(EditBtnFixture, MouseEventsOfTheEditAreTheControls)
{
    std::vector<std::string> log;
    // The edit box starts at (0, 0) of the control, so its coordinates are the control's as well.
    // The 1 in the log is the value of Qt::LeftButton.
    control->OnMouseDown = [&](TZvGridEditBtnBase* s, Qt::MouseButton b, Qt::KeyboardModifiers, int x, int y) {
        EXPECT_EQ(s, control);
        log.push_back("down " + std::to_string(int(b)) + " " + std::to_string(x) + "," + std::to_string(y));
    };
    control->OnMouseUp = [&](TZvGridEditBtnBase*, Qt::MouseButton, Qt::KeyboardModifiers, int x, int y) {
        log.push_back("up " + std::to_string(x) + "," + std::to_string(y));
    };
    control->OnClick = [&](TZvGridEditBtnBase*) { log.push_back("click"); };
    control->OnDblClick = [&](TZvGridEditBtnBase*) { log.push_back("dblclick"); };
    QTest::mouseClick(control->Edit(), Qt::LeftButton, {}, QPoint(10, 5));
    QTest::mouseDClick(control->Edit(), Qt::LeftButton, {}, QPoint(10, 5));
    // Guards the indexed reads below. The single click fills the first three entries in the order
    // down, up, click; how many the double click adds is left open.
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(log[0], "down 1 10,5");
    EXPECT_EQ(log[1], "up 10,5");
    EXPECT_EQ(log[2], "click");
    EXPECT_NE(std::find(log.begin(), log.end(), "dblclick"), log.end());
}

TEST_F(EditBtnFixture, PressingAndMovingInTheEditDragsTheControlInAutomaticMode)
{
    const int distance = QApplication::startDragDistance();
    int starts = 0, ends = 0, clicks = 0;
    // Starts as a non-null value, so finding null at the end shows that OnEndDrag really ran and
    // reported that nothing took the drop.
    QObject* endTarget = control;
    control->SetText("Kuckucksuhr mit Pendel");
    control->OnClick = [&](TZvGridEditBtnBase*) { ++clicks; };
    control->OnStartDrag = [&](TZvGridEditBtnBase* sender, QMimeData&) {
        EXPECT_EQ(sender, control);
        ++starts;
    };
    control->OnEndDrag = [&](TZvGridEditBtnBase* sender, QObject* target, int, int) {
        EXPECT_EQ(sender, control);
        endTarget = target;
        ++ends;
    };
    struct Case { TDragMode mode; int moveBy; bool dragged; } cases[] = {
        {TDragMode::dmManual, distance + 5, false}, // selects text as edit boxes do
        {TDragMode::dmAutomatic, distance - 1, false},
        {TDragMode::dmAutomatic, distance + 5, true},
    };
    // Each press ends either as a click or as a drag, not both. With a drag distance of 10 the
    // moves are 15, 9 and 15 pixels, and just the last, in automatic mode, starts a drag.
    for (const auto& c : cases) {
        starts = ends = clicks = 0;
        control->SetDragMode(c.mode);
        QTest::mousePress(control->Edit(), Qt::LeftButton, {}, QPoint(5, 8));
        QTest::mouseMove(control->Edit(), QPoint(5 + c.moveBy, 8));
        QTest::mouseRelease(control->Edit(), Qt::LeftButton, {}, QPoint(5 + c.moveBy, 8));
        EXPECT_EQ(starts, c.dragged ? 1 : 0) << c.moveBy;
        EXPECT_EQ(ends, c.dragged ? 1 : 0);
        EXPECT_EQ(clicks, c.dragged ? 0 : 1);
    }
    EXPECT_EQ(endTarget, nullptr);
}

// The edit control and the date picker built on it alike: what is dragged over the edit box is the
// control's to take or refuse, and the dragged control learns where it was dropped.
TEST_F(EditBtnFixture, DragOverTheEditBoxIsDecidedByTheControlsDragOver)
{
    auto* picker = new TCalDatePicker(&window);
    picker->setGeometry(10, 60, 125, 25);
    // A child added to a window that is already visible stays hidden until it is shown itself.
    picker->show();
    QMimeData text;
    text.setText("Kuckuck");

    std::vector<std::string> log;
    bool accept = true;
    // The cast gives both list elements the same type, so one loop can run the whole sequence on
    // either control.
    for (TZvGridEditBtnBase* target : {control, static_cast<TZvGridEditBtnBase*>(picker)}) {
        SCOPED_TRACE(target == control ? "edit control" : "date picker");
        target->SetText("");
        log.clear();
        accept = true;
        // The target is captured by value because the loop variable ends with its iteration; the
        // other captures live as long as the test.
        target->OnDragOver = [&, target](TZvGridEditBtnBase* sender, QObject* source, int x, int y, TDragState state, bool& a) {
            EXPECT_EQ(sender, target);
            const char* kind = state == TDragState::dsDragEnter ? "enter" : state == TDragState::dsDragMove ? "move" : "leave";
            // These drags have no source widget, so the expected entries carry no "from" part; a
            // source reported by mistake would show up in the comparison.
            log.push_back(std::string(kind) + (source == other ? " from other" : source ? " from ours" : "") + " " +
                          std::to_string(x) + "," + std::to_string(y));
            a = accept;
        };
        target->OnDragDrop = [&, target](TZvGridEditBtnBase* sender, QObject*, int x, int y) {
            EXPECT_EQ(sender, target);
            log.push_back("drop " + std::to_string(x) + "," + std::to_string(y));
        };
        QWidget* edit = target->Edit();

        // Accepted: the handler's drop, not the edit box's own insertion of the text.
        EXPECT_TRUE(SendDrag(edit, QEvent::DragEnter, {20, 5}, text));
        EXPECT_TRUE(SendDrag(edit, QEvent::DragMove, {20, 5}, text));
        EXPECT_TRUE(SendDrag(edit, QEvent::DragMove, {30, 6}, text));
        EXPECT_TRUE(SendDrag(edit, QEvent::Drop, {30, 6}, text));
        // The second event, a move to the place of the enter, is missing from the log: the handler
        // is asked again only once the position changes.
        EXPECT_EQ(log, (std::vector<std::string>{"enter 20,5", "move 30,6", "drop 30,6"}));
        EXPECT_EQ(target->Text(), "");

        // Refused: nothing dropped, nothing typed.
        log.clear();
        accept = false;
        SendDrag(edit, QEvent::DragEnter, {20, 5}, text);
        EXPECT_FALSE(SendDrag(edit, QEvent::DragMove, {25, 5}, text));
        EXPECT_FALSE(SendDrag(edit, QEvent::Drop, {25, 5}, text));
        EXPECT_EQ(log, (std::vector<std::string>{"enter 20,5", "move 25,5"}));
        EXPECT_EQ(target->Text(), "");

        // Without OnDragOver the edit box takes the text as edit boxes do.
        target->OnDragOver = nullptr;
        log.clear();
        EXPECT_TRUE(SendDrag(edit, QEvent::DragEnter, {20, 5}, text));
        EXPECT_TRUE(SendDrag(edit, QEvent::DragMove, {20, 5}, text));
        EXPECT_TRUE(SendDrag(edit, QEvent::Drop, {20, 5}, text));
        // OnDragDrop is still attached here, yet it is not called: without OnDragOver the control
        // leaves the whole drag to the edit box.
        EXPECT_TRUE(log.empty());
        EXPECT_EQ(target->Text(), "Kuckuck");
    }

    // One control dragged onto the other: the source is the dragged control, and it hears where
    // its drop landed.
    picker->OnDragOver = [&](TZvGridEditBtnBase*, QObject* source, int, int, TDragState, bool& a) {
        EXPECT_EQ(source, control);
        a = true;
    };
    QObject* droppedOn = nullptr;
    QPoint droppedAt;
    control->OnEndDrag = [&](TZvGridEditBtnBase*, QObject* t, int x, int y) {
        droppedOn = t;
        droppedAt = QPoint(x, y);
    };
    // OnStartDrag runs while the control is already the source of the drag, so events sent from
    // here reach the picker as they would from a real drag over it.
    control->OnStartDrag = [&](TZvGridEditBtnBase*, QMimeData& data) {
        SendDrag(picker->Edit(), QEvent::DragEnter, {7, 9}, data);
        SendDrag(picker->Edit(), QEvent::DragMove, {7, 9}, data);
        SendDrag(picker->Edit(), QEvent::Drop, {7, 9}, data);
    };
    control->BeginDrag(true);
    // The target reported is the picker itself and not the inner edit box that received the
    // events.
    EXPECT_EQ(droppedOn, picker);
    EXPECT_EQ(droppedAt, QPoint(7, 9));
}
