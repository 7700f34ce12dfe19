#include "testenvironment.h"

#include <QObject>
#include <QQuickStyle>
#include <QtQuickTest>

// The private home and the window's style are in place before the test
// application and its QML engine exist.
class Setup : public QObject
{
    Q_OBJECT
public:
    Setup()
    {
        TestEnvironment::prepare();
        qputenv("QT_QUICK_BACKEND", "software");
        QQuickStyle::setStyle(QStringLiteral("Material"));
    }
};

QUICK_TEST_MAIN_WITH_SETUP(qml_items, Setup)

#include "test_qml_items.moc"
