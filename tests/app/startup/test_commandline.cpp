/*
 * Checks parseStartupOptions against a table of argument lists, each parsed against one fixed
 * clock so that a crash time given as seconds ago is exact. Each row states whether the start must
 * end at once, which OpenGL mode is picked and which messages are produced. The rows pin the
 * restart brake's edge: a crash time under 10 s old ends the start, while exactly 10 s, 11 s, a
 * missing time or an unparsable time lets it go on.
 */
#include "startup/commandline.h"

#include "testenvironment.h"

#include <QtTest>

using Mode = StartupOptions::OpenGlMode;
// QTest::addColumn<Mode> and QFETCH keep the enum in a QVariant, which needs this declaration.
Q_DECLARE_METATYPE(StartupOptions::OpenGlMode)

class TestCommandLine : public QObject
{
    Q_OBJECT
private slots:
    void parses_data()
    {
        // This must be the same moment passed to the parser in parses; otherwise every at() row
        // would be off by the gap.
        const QDateTime now(QDate(2024, 2, 1), QTime(9, 3, 5));
        // Qt::TextDate keeps whole seconds, so at(9) on this clock gives 09:02:56 and parses back
        // as exactly 9 s before now.
        const auto at = [&](int secondsAgo) { return now.addSecs(-secondsAgo).toString(Qt::TextDate); };
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("endAtOnce");
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<QStringList>("messages");

        QTest::newRow("none") << QStringList() << false << Mode::Unchanged << QStringList();
        QTest::newRow("minimized only") << QStringList{"-minimized"} << false << Mode::Unchanged << QStringList();
        QTest::newRow("restart 9 s after crash") << QStringList{"-restartFromCrash", at(9)} << true << Mode::Unchanged << QStringList();
        QTest::newRow("restart 0 s after crash") << QStringList{"-restartFromCrash", at(0)} << true << Mode::Unchanged << QStringList();
        QTest::newRow("restart 11 s after crash") << QStringList{"-restartFromCrash", at(11), "-minimized"} << false << Mode::Unchanged << QStringList();
        // The limit is strict: exactly 10 s is no longer inside the brake.
        QTest::newRow("restart exactly 10 s") << QStringList{"-restartFromCrash", at(10)} << false << Mode::Unchanged << QStringList();
        QTest::newRow("restart without time") << QStringList{"-minimized", "-restartFromCrash"} << false << Mode::Unchanged << QStringList();
        QTest::newRow("restart unparsable time") << QStringList{"-restartFromCrash", "yesterday"} << false << Mode::Unchanged << QStringList();
        // A fresh crash time ends the start even though -opengl came first, and no OpenGL mode or
        // message is recorded.
        QTest::newRow("restart wins over opengl") << QStringList{"-opengl", "desktop", "-restartFromCrash", at(1)} << true << Mode::Unchanged << QStringList();
        QTest::newRow("opengl desktop") << QStringList{"-opengl", "desktop"} << false << Mode::Desktop << QStringList{"Setting opengl mode to desktop"};
        QTest::newRow("opengl software") << QStringList{"-opengl", "software"} << false << Mode::Software << QStringList{"Setting opengl mode to software"};
        QTest::newRow("opengl angle") << QStringList{"-opengl", "angle"} << false << Mode::Angle << QStringList{"Setting opengl mode to angle"};
        // Mode names match only in lower case.
        QTest::newRow("opengl other case") << QStringList{"-opengl", "Desktop"} << false << Mode::Unchanged << QStringList{"Unknown opengl mode"};
        // -opengl as the last argument has no value to read and yields its own message.
        QTest::newRow("opengl last") << QStringList{"-minimized", "-opengl"} << false << Mode::Unchanged << QStringList{"please specify an opengl mode"};
        // Neither option is recognised in another case, so not even a message results.
        QTest::newRow("options are case-sensitive") << QStringList{"-OpenGL", "desktop", "-RestartFromCrash", at(1)} << false << Mode::Unchanged << QStringList();
    }

    void parses()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, endAtOnce);
        QFETCH(Mode, mode);
        QFETCH(QStringList, messages);
        const StartupOptions options = parseStartupOptions(arguments, QDateTime(QDate(2024, 2, 1), QTime(9, 3, 5)));
        QCOMPARE(options.endAtOnce, endAtOnce);
        QCOMPARE(options.openGlMode, mode);
        QCOMPARE(options.messages, messages);
    }
};

TAVRIN_TEST_CORE_MAIN(TestCommandLine)
#include "test_commandline.moc"
