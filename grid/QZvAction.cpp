/*
 * Binds a control to one action at a time: the old connection goes first, the new state is applied
 * at once, and a linked but disabled action still claims the click without running.
 */
#include "grid/QZvAction.h"

#include "grid/QZvEventGuard.h"

void TActionLink::Set(QObject* owner, QAction* action, std::function<void(QAction&)> changed)
{
    QObject::disconnect(connection_);
    action_ = action;
    if (!action || !owner)
        return;
    connection_ = QObject::connect(action, &QAction::changed, owner, [owner, action, changed] {
        GuardEvent(owner, [&] { changed(*action); });
    });
    changed(*action);
}

bool TActionLink::Execute() const
{
    if (!action_)
        return false;
    if (action_->isEnabled())
        action_->trigger();
    return true;
}
