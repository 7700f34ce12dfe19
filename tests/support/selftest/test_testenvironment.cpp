// The private home every test and benchmark runs in goes when its process
// ends, pass or fail, so that runs do not fill the temporary folder. Each row
// runs this program as a child in a temporary folder of its own.
#include "testenvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <cstring>

#include <sys/wait.h>
#include <unistd.h>

namespace {

const char childFlag[] = "--home-child";

// The child: prints its home, leaves something in it as a test would, and
// ends as the row asks.
int childMain(const QString &how)
{
    const QString home = TestEnvironment::home();
    std::printf("%s\n", qPrintable(home));
    std::fflush(stdout);
    QFile log(TestEnvironment::appDataFolder() + QStringLiteral("/Log-01-01-2024.txt"));
    QDir().mkpath(TestEnvironment::appDataFolder());
    if (!log.open(QIODevice::WriteOnly) || log.write("a line\n") != 7)
        return 2;
    log.close();
    if (how == QLatin1String("closed folders")) {
        // As a failed check may leave them: a read-only folder holding a
        // file, and one that cannot even be listed.
        const QString readOnly = home + QStringLiteral("/tmp/read-only");
        const QString closed = home + QStringLiteral("/tmp/closed");
        QDir().mkpath(readOnly + QStringLiteral("/inner"));
        QDir().mkpath(closed);
        QFile(readOnly + QStringLiteral("/inner/file")).open(QIODevice::WriteOnly);
        QFile(closed + QStringLiteral("/file")).open(QIODevice::WriteOnly);
        QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        QFile::setPermissions(closed, {});
    }
    if (how == QLatin1String("forked child ends first")) {
        std::fflush(nullptr);
        const pid_t forked = ::fork();
        if (forked == 0)
            std::exit(0); // runs the exit handlers it inherited
        int status = 0;
        ::waitpid(forked, &status, 0);
        if (!QFileInfo::exists(home))
            return 3;
    }
    return how == QLatin1String("fails") ? 1 : 0;
}

} // namespace

class TestTestEnvironment : public QObject
{
    Q_OBJECT

private slots:
    void homeGoesWithItsProcess_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("passes") << "passes" << 0;
        QTest::newRow("fails") << "fails" << 1;
        QTest::newRow("closed folders") << "closed folders" << 0;
        QTest::newRow("forked child ends first") << "forked child ends first" << 0;
    }

    void homeGoesWithItsProcess()
    {
        QFETCH(QString, how);
        QFETCH(int, exitCode);
        QTemporaryDir temporary;
        QVERIFY(temporary.isValid());
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TMPDIR"), temporary.path());
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {QLatin1String(childFlag), how});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), exitCode);
        const QString home = QString::fromLocal8Bit(child.readAllStandardOutput()).trimmed();
        QVERIFY2(home.startsWith(temporary.path() + QStringLiteral("/tavrin-test-")), qPrintable(home));
        QVERIFY2(!QFileInfo::exists(home), qPrintable(home));
        QCOMPARE(QDir(temporary.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
    }
};

int main(int argc, char *argv[])
{
    TestEnvironment::prepare();
    if (argc == 3 && std::strcmp(argv[1], childFlag) == 0) {
        QCoreApplication app(argc, argv);
        TestEnvironment::setAgentIdentity();
        return childMain(QString::fromLocal8Bit(argv[2]));
    }
    QCoreApplication app(argc, argv);
    TestEnvironment::setAgentIdentity();
    TestTestEnvironment test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_testenvironment.moc"
