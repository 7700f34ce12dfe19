#pragma once

#include <QString>

// The handler polls two kinds of record, each on its own timer, with its own
// last update times, reads and refusals.
enum class PollKind { Prescriptions, Invoices };

// For the handler's per-kind arrays.
inline int kindIndex(PollKind kind)
{
    return kind == PollKind::Prescriptions ? 0 : 1;
}

// The origin the poll's log lines name for the kind.
inline QString pollLogLabel(PollKind kind)
{
    return kind == PollKind::Prescriptions ? QStringLiteral("IntegrationHandler::pollPrescriptions    ")
                                           : QStringLiteral("IntegrationHandler::pollInvoices    ");
}
