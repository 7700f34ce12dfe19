/*
 * Records the command that starts the agent with the user's session behind one LaunchOnStartup
 * interface. On Windows this is a per-user Run registry value written through QSettings in native
 * format; elsewhere it is an XDG autostart desktop file. createForPlatform picks the kind at
 * compile time and returns a new object that the caller must delete.
 */
#include "startup/launchonstartup.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTextStream>

QString LaunchOnStartup::windowsRunValue(const QString &programPath, bool minimized)
{
    // No quoting is added: "C:/Tavrin/agent.exe" with minimized becomes "C:\Tavrin\agent.exe
    // -minimized".
    QString value = programPath;
    value.replace(QLatin1Char('/'), QLatin1Char('\\'));
    if (minimized)
        value += QStringLiteral(" -minimized");
    return value;
}

namespace {

class RegistryRunValue final : public LaunchOnStartup
{
public:
    RegistryRunValue()
        : run(QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"),
              QSettings::NativeFormat)
    {
    }
    void setCommand(const QString &programPath, bool minimized) override
    {
        run.setValue(QString::fromLatin1(runValueName), windowsRunValue(programPath, minimized));
    }
    void remove() override { run.remove(QString::fromLatin1(runValueName)); }
    QString storedCommand() const override { return run.value(QString::fromLatin1(runValueName)).toString(); }

private:
    QSettings run;
};

// The freedesktop equivalent of the Run value.
class XdgAutostartEntry final : public LaunchOnStartup
{
public:
    static QString path()
    {
        return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
            + QStringLiteral("/autostart/tavrin-integration.desktop");
    }
    static QString quoted(const QString &argument)
    {
        QString escaped = argument;
        // Backslashes are doubled first, so the backslashes added for the other characters are not
        // doubled again; a$b becomes "a\$b".
        escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
        escaped.replace(QLatin1Char('"'), QStringLiteral("\\\""));
        escaped.replace(QLatin1Char('`'), QStringLiteral("\\`"));
        escaped.replace(QLatin1Char('$'), QStringLiteral("\\$"));
        return QLatin1Char('"') + escaped + QLatin1Char('"');
    }
    void setCommand(const QString &programPath, bool minimized) override
    {
        QDir().mkpath(QFileInfo(path()).absolutePath());
        // QSaveFile writes to a temporary file and replaces the entry only on commit, so a failed
        // write leaves the old entry in place. A file that cannot be opened is left as it was.
        QSaveFile file(path());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
            return;
        QTextStream out(&file);
        out.setCodec("UTF-8");
        out << "[Desktop Entry]\nType=Application\nName=" << runValueName << "\nExec="
            << quoted(programPath) << (minimized ? " -minimized" : "") << "\nX-GNOME-Autostart-enabled=true\n";
        out.flush();
        file.commit();
    }
    void remove() override { QFile::remove(path()); }
    QString storedCommand() const override
    {
        QFile file(path());
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return {};
        while (!file.atEnd()) {
            const QString line = QString::fromUtf8(file.readLine()).trimmed();
            if (line.startsWith(QLatin1String("Exec=")))
                return line.mid(5);
        }
        return {};
    }
};

} // namespace

LaunchOnStartup *LaunchOnStartup::createForPlatform()
{
#ifdef Q_OS_WIN
    return new RegistryRunValue;
#else
    return new XdgAutostartEntry;
#endif
}
