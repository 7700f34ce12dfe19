#pragma once

#include <QString>

// The secrets this run of the agent holds: its configured passwords and
// keys and the tokens it was given. The log masks each of them wherever it
// appears in a line, whatever shape the line has (a reply's reason phrase,
// a challenge's description, an echoed body), so that no place that logs
// needs to know the shapes a secret can take.
//
// Each secret is held under a name of its holder's choosing (its settings
// key, as a rule), and a new value replaces the old: a token that was
// replaced, or a password that was changed, is no longer held. Values of
// fewer than minimumLength characters are not held, lest every such run
// of ordinary text be masked. Any thread.
namespace KnownSecrets {

inline constexpr int minimumLength = 4;

// Holds value under name (an empty or short value: holds nothing there).
void remember(const QString &name, const QString &value);

// The text with every value held replaced by SecretMask::mask, as it stands
// and percent-encoded, the longest values first.
QString masked(const QString &text);

} // namespace KnownSecrets
