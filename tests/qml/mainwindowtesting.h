#pragma once

#include "handler/integrationhandler.h"
#include "partnerlist.h"

#include <QByteArray>
#include <QList>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>

#include <memory>

// The agent (its root object) from the compiled resource tree, in its
// style, with the partner list's buttons and none of the objects it binds
// to; null, with the reason, when it does not load.
inline std::unique_ptr<QObject> createAgent(QQmlEngine &engine, QString *error)
{
    // As the root object registers it before the window loads.
    qmlRegisterUncreatableType<IntegrationHandler>("packages", 1, 0, "IntegrationHandlerType",
                                                   QStringLiteral("created by the root object"));
    QQuickStyle::setStyle(QStringLiteral("Material"));
    engine.rootContext()->setContextProperty(QStringLiteral("Partners"), partnerButtons(Partners::list(), {}));
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/main.qml")));
    std::unique_ptr<QObject> agent(component.create());
    *error = component.errorString();
    return agent;
}

// The agent's main window, null while it has made none.
inline QQuickWindow *mainWindowOf(const QObject &agent)
{
    return qobject_cast<QQuickWindow *>(agent.property("window").value<QObject *>());
}

// The items of a QML type below item (itself included), in the order of the
// page; a type is matched by the start of its class name.
inline void collectItems(QQuickItem *item, const char *typeName, QList<QQuickItem *> &found)
{
    if (QByteArray(item->metaObject()->className()).startsWith(typeName))
        found << item;
    const QList<QQuickItem *> children = item->childItems();
    for (QQuickItem *child : children)
        collectItems(child, typeName, found);
}

// The same for a whole window, its overlay (dialogs, covers) included.
inline QList<QQuickItem *> windowItemsOfType(const QQuickWindow &window, const char *typeName)
{
    QList<QQuickItem *> found;
    collectItems(window.contentItem(), typeName, found);
    return found;
}
