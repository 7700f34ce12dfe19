#pragma once

#include <QHash>
#include <QString>

// The ODBC drivers installed on this workstation, as a map from driver name
// to its state text ("Installed" for a usable driver). On Windows this is the
// registry key the driver installers write; elsewhere the driver manager's
// own list, where every listed driver counts as installed.
namespace OdbcDriverList {

inline constexpr const char *installedState = "Installed";

QHash<QString, QString> installedDrivers();

} // namespace OdbcDriverList
