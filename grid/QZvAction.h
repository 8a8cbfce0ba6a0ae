// Actions for the glyph button, the calendar and the edit-with-button control: an action carries a
// caption, enabled and visible states, a hint, a checked state and optionally an image of an image
// list; a control linked to it shows those and runs the action when it is clicked.
#pragma once

#include "grid/QZvCanvas.h"

#include <QAction>
#include <QPointer>

#include <functional>

class TAction : public QAction {
public:
    using QAction::QAction;
    // The image of the action: image ImageIndex of Images (none when out of range).
    TImageList* Images = nullptr;
    int ImageIndex = -1;
    const QPixmap* Image() const { return Images ? Images->Image(ImageIndex) : nullptr; }
};

// The link of one control to its action. The control hands over what it does when the action
// changes; Execute runs the action (when it is enabled).
class TActionLink {
public:
    TActionLink() = default;
    TActionLink(const TActionLink&) = delete;
    TActionLink& operator=(const TActionLink&) = delete;
    ~TActionLink() { Set(nullptr, nullptr, nullptr); }

    QAction* Action() const { return action_; }
    // Links action (nullptr unlinks) and applies it at once; changed runs on every later change.
    void Set(QObject* owner, QAction* action, std::function<void(QAction&)> changed);
    // Whether a click is the action's: true after running a linked, enabled action.
    bool Execute() const;

private:
    QPointer<QAction> action_;
    QMetaObject::Connection connection_;
};
