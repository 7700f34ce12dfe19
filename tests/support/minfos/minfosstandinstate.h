#pragma once

#include "minfospharmacy.h"
#include "minfosstandin.h"

#include <QHash>
#include <QMutex>

class KDSoapAuthentication;
class StandInGate;

// What the stand-in's thread and the test's thread share, under one mutex.
struct MinfosStandInState
{
    mutable QMutex mutex;
    QString user = QStringLiteral("standin-user");
    QString password = QStringLiteral("standin-password");
    QHash<QString, QList<MinfosRule>> rules;    // by service + "/" + operation
    QHash<QString, int> calls;                  // the same keys
    QList<MinfosRequest> log;
    int challenges = 0;
    int refused = 0;
    MinfosPharmacy pharmacy;
    StandInGate *gate = nullptr;                // not owned

    // Counts a refused login when the client sent credentials; a client
    // sends none before its first 401.
    bool checkCredentials(const KDSoapAuthentication &auth);
    // Numbers and records the request; returns the rule for that call.
    MinfosRule take(MinfosRequest request);
};
