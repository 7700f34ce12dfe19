#pragma once

#include <QString>

class QSqlQuery;

// What the ODBC driver says about a statement that failed, beyond Qt's text.
namespace SqlState {

// The five-character state (SQLSTATE) of the query's last failure, read
// from its ODBC statement; empty when the query is not over ODBC or the
// driver keeps none.
QString of(const QSqlQuery &query);

// Whether a call that failed with this state was refused by the server for
// what it was sent. States of a connection lost or timed out, a server going
// down, resources running out or a call cancelled or rolled back say nothing
// about the values: the same call may pass next time. Any other state, an
// unknown one included, counts as a refusal.
bool isRefusal(const QString &state);

} // namespace SqlState
