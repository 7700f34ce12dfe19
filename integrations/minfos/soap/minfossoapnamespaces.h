#pragma once

#include <QString>

// The XML namespaces, SOAP actions and end points of the Minfos services.
// The partner's services are WCF services left at WCF's defaults, so their
// namespaces are WCF's default ones; the WSDL files in the service folders
// declare the same URIs, the build maps them to the class prefixes (TNS,
// Q1, Q2/Q5, SER) and the loopback stand-in answers in them. The build reads
// the "...Namespace" constants below, so keep one per line.
namespace MinfosSoap {

// Request and response wrappers, and the message namespace of every client.
inline constexpr char servicesNamespace[] = "http://tempuri.org/";
// The data contracts of each service (prefix Q1).
inline constexpr char scriptNamespace[] = "http://schemas.datacontract.org/2004/07/NuPro.Midas.Services.EntityServices.Script";
inline constexpr char pharmacistNamespace[] = "http://schemas.datacontract.org/2004/07/NuPro.Midas.Services.EntityServices.Pharmacist";
inline constexpr char prescriberNamespace[] = "http://schemas.datacontract.org/2004/07/NuPro.Midas.Services.EntityServices.Prescriber";
inline constexpr char productNamespace[] = "http://schemas.datacontract.org/2004/07/NuPro.Midas.Services.EntityServices.Product";
inline constexpr char customerNamespace[] = "http://schemas.datacontract.org/2004/07/NuPro.Midas.Services.EntityServices.Customer";
inline constexpr char legacyNamespace[] = "http://schemas.datacontract.org/2004/07/LegacyDataAccessService.Models";
// The enums of Script, Prescriber and Customer (prefixes Q5, Q2, Q5).
// Replies are read by local name, so only a writer cares about this one.
inline constexpr char enumsNamespace[] = "http://schemas.datacontract.org/2004/07/NuPro.Midas.Common.Enums";
// ArrayOfint and ArrayOfstring and their items (prefix SER).
inline constexpr char arraysNamespace[] = "http://schemas.microsoft.com/2003/10/Serialization/Arrays";

// The port every compiled-in default end point uses.
inline constexpr int defaultPort = 4434;

// The path of a service below the server's base address, without the
// leading "/": "Script/ScriptService", "LegacyDataAccess/LegacyDataAccessService".
// service is the name of its folder and C++ namespace ("Script", "Legacy").
inline QString servicePath(const QString &service)
{
    const QString name = service == QLatin1String("Legacy") ? QStringLiteral("LegacyDataAccess") : service;
    return name + QLatin1Char('/') + name + QStringLiteral("Service");
}

// The contract name inside the SOAP actions: "IScriptService".
inline QString contractName(const QString &service)
{
    const QString name = service == QLatin1String("Legacy") ? QStringLiteral("LegacyDataAccess") : service;
    return QLatin1Char('I') + name + QStringLiteral("Service");
}

// "http://tempuri.org/IScriptService/GetScripts"
inline QString soapAction(const QString &service, const QString &operation)
{
    return QLatin1String(servicesNamespace) + contractName(service) + QLatin1Char('/') + operation;
}

} // namespace MinfosSoap
