// Shows the flat glyph buttons of the program's windows in each of their states (with the
// "bilder/" glyphs), two framed buttons for comparison, and a date picker with its calendar
// dropped down. The program directory's "bilder/" folder is read; a folder given as the first
// argument is read instead.
#include "grid/QAsgDP.h"
#include "grid/QZvButtons.h"

#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>

#include <clocale>

namespace {

// One column of the display: a caption and the state given to the two buttons above it. The flags
// are applied independently, so a row of the table may combine them, as the latched and hovered
// one does.
struct Shown {
    const char* label;
    bool flat;
    bool latched;
    bool pressed;
    bool hovered;
    bool enabled;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    const QString pictures = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                      : QCoreApplication::applicationDirPath() + "/bilder";

    QWidget window;
    window.setWindowTitle("Schaltflächen und Datumsauswahl");
    window.setGeometry(20, 20, 680, 330);
    window.setAutoFillBackground(true);

    const Shown shown[] = {
        {"oben", true, false, false, false, true},
        {"gedrückt", true, false, true, false, true},
        {"Zeiger darüber", true, false, false, true, true},
        {"eingerastet", true, true, false, false, true},
        {"eingerastet,\nZeiger darüber", true, true, false, true, true},
        {"gesperrt", true, false, false, false, false},
        {"mit Rahmen", false, false, false, false, true},
        {"mit Rahmen,\neingerastet", false, true, false, false, true},
    };
    // Left edge of the current column, 80 pixels wide. A 30-pixel button at x + 25 sits in its
    // middle, and eight columns end at 16 + 8 * 80 = 656, inside the 680-pixel window.
    int x = 16;
    int index = 0;
    for (const Shown& s : shown) {
        for (int row = 0; row < 2; ++row) {
            // The window is the parent and deletes the buttons, labels and picker when it is
            // destroyed at the end of main.
            auto* button = new TZvSpeedButton(&window);
            button->setObjectName(QString("spdbtn%1_%2").arg(index).arg(row));
            button->setGeometry(x + 25, 16 + row * 40, 30, 30);
            button->SetFlat(s.flat);
            try {
                button->Glyph().LoadFromFile(QDir(pictures).filePath(row == 0 ? "suchen.bmp" : "abbrechen.bmp").toStdString());
            } catch (const std::exception&) {
                // Without the picture the button shows no glyph.
            }
            // Group numbers differ for each latched button, for example 106 and 107 in the column
            // with index 3, so that latching one does not affect another through a shared group.
            if (s.latched) {
                button->SetGroupIndex(100 + 2 * index + row);
                button->SetDown(true);
            }
            button->setEnabled(s.enabled);
            // No pointer is over the button, so the state is brought about by an event sent
            // directly to it.
            if (s.hovered) {
                QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
                QApplication::sendEvent(button, &enter);
            }
            // No release follows, which leaves the button in its pressed state for as long as the
            // window is shown.
            if (s.pressed) {
                QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(10, 10), Qt::LeftButton,
                                  Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(button, &press);
            }
        }
        auto* label = new QLabel(QString::fromUtf8(s.label), &window);
        QFont small = label->font();
        small.setPixelSize(11);
        label->setFont(small);
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        label->setGeometry(x, 96, 80, 30);
        x += 80;
        ++index;
    }

    auto* caption = new QLabel("Auktionsende:", &window);
    caption->setGeometry(16, 144, 100, 25);
    auto* picker = new TCalDatePicker(&window);
    picker->setObjectName("dtpckEnd");
    picker->move(110, 144);
    picker->SetDate(EncodeDate(2026, 12, 24));
    // The picker starts on 24 December, so the marked 31 December lies in the month that the
    // dropped-down calendar opens on.
    picker->Calendar()->OnGetDateHint = [](TCalPanel*, TDateTime dt, bool& isEvent) {
        int y, m, d;
        DecodeDate(dt, y, m, d);
        isEvent = m == 12 && d == 31;
    };

    window.show();
    // The calendar is opened after the event loop has had time to show the window and give it its
    // place on the screen. The pointer stays valid because the window outlives app.exec().
    QTimer::singleShot(300, [picker] { picker->DropDown(); });
    return app.exec();
}
