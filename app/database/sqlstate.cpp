#include "database/sqlstate.h"

#include <QSqlQuery>
#include <QSqlResult>
#include <QVariant>

#ifdef Q_OS_WIN
#include <windows.h>
#endif
#include <sql.h>

QString SqlState::of(const QSqlQuery &query)
{
    const QSqlResult *result = query.result();
    if (!result)
        return {};
    const QVariant handle = result->handle();
    if (qstrcmp(handle.typeName(), "SQLHANDLE") != 0 && qstrcmp(handle.typeName(), "void*") != 0)
        return {};
    SQLHANDLE statement = *static_cast<const SQLHANDLE *>(handle.constData());
    if (!statement)
        return {};
    // Reading a diagnostic record leaves it in place for Qt's own report.
    SQLCHAR state[6] = {}; // five characters and the terminating NUL
    SQLINTEGER nativeError = 0;
    SQLSMALLINT textLength = 0;
    const SQLRETURN r = SQLGetDiagRec(SQL_HANDLE_STMT, statement, 1, state, &nativeError, nullptr, 0, &textLength);
    if (r != SQL_SUCCESS && r != SQL_SUCCESS_WITH_INFO)
        return {};
    return QString::fromLatin1(reinterpret_cast<const char *>(state));
}

bool SqlState::isRefusal(const QString &state)
{
    // 08 connection, 40 rollback (deadlock), 53 resources, 57 operator
    // intervention (server shut down), HYT time-outs, HY008 cancelled. A
    // doubtful state counts as a refusal: a refused record is set aside
    // whole, never lost, while one taken for a passing fault would hold its
    // window for ever.
    static const QStringList transientClasses{QStringLiteral("08"), QStringLiteral("40"), QStringLiteral("53"),
                                              QStringLiteral("57"), QStringLiteral("HYT")};
    for (const QString &prefix : transientClasses) {
        if (state.startsWith(prefix))
            return false;
    }
    return state != QLatin1String("HY008");
}
