#pragma once

// Registers the partner's model types that travel in queued signals and
// QVariant: the NXT V1_1 Script under its qualified name, and the lists of
// the NXT V1_1 Script, the TPI V1_1 Patient, the TPI V1_2 Script and the
// NXT V1_1 Patient as "QList<" + the element's qualified name + ">" (the TPI
// lists also under their element's unqualified name), each
// with its conversion to a sequential iterable. Registers once per process
// and keeps the ids; safe to call from any thread, any number of times.
namespace DoraVarezoreDuvu {
void registerMetaTypes();
} // namespace DoraVarezoreDuvu
