#pragma once

#include <QString>

namespace ModelGen {

// The rules that turn a JSON key into the X of a model's accessors
// (getX, setX, isXSet, isXValid).
enum class Naming {
    // Split at '_', upper-case the first character of each piece, keep the
    // rest: "female_patients" gives "FemalePatients", "atc_lvl2" "AtcLvl2".
    Underscore,
    // PascalCase keys ("PBSCode", "ERXScriptSCID"): split where the case
    // changes (an upper-case run gives its last letter to a lower-case word
    // that follows; digits stay with their word; '_' also splits), then each
    // word capitalised with the rest in lower case: "PbsCode",
    // "ErxScriptScid", "IsS8Report".
    Pascal,
};

// Reads the name of a rule as descriptions spell it; false when unknown.
bool namingFromText(const QString &text, Naming *naming);

// X for a key; empty when the key holds nothing to name (only '_').
QString accessorName(const QString &key, Naming naming);

// The member variable that holds the value named X. Accessor names hold
// no '_', so the flag members ("m_x_isSet") can never meet another value.
QString memberName(const QString &accessor);

// Whether text is a C++ identifier made of ASCII letters, digits and '_'.
bool isIdentifier(const QString &text);

} // namespace ModelGen
