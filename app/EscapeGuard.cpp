#include "EscapeGuard.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace kapp {

bool EscapeGuard::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::KeyPress || type == QEvent::KeyRelease || type == QEvent::ShortcutOverride) {
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            // An accepted override keeps a shortcut on Escape from firing; the
            // key press that follows it is swallowed here as well.
            event->accept();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void installEscapeGuard(QCoreApplication& app)
{
    if (app.findChild<EscapeGuard*>(QString(), Qt::FindDirectChildrenOnly))
        return;
    app.installEventFilter(new EscapeGuard(&app));
}

}  // namespace kapp
