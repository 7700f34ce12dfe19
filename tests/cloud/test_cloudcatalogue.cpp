/*
 * Checks that each generated API class and wrapper declares exactly the expected methods, in
 * order. For API classes, expectedMethods expands a compact list of Op entries into four signal
 * blocks plus three class-wide entries, and ownMethods reads the class's own signatures from its
 * meta-object for comparison. Wrappers are compared with literal lists. Further tests check the
 * names registered for metatypes used in those signatures and the operation ids of two classes.
 */
#include "cloudapi/analyticsapi.h"
#include "cloudapi/authenticationapi.h"
#include "cloudapi/communicationapi.h"
#include "cloudapi/companyapi.h"
#include "cloudapi/enterpriseapi.h"
#include "cloudapi/guildapi.h"
#include "cloudapi/locationapi.h"
#include "cloudapi/metadataapi.h"
#include "cloudapi/uploadapi.h"
#include "cloudapi/usersapi.h"
#include "testenvironment.h"
#include "wrappers/apianalytics.h"
#include "wrappers/apiguild.h"
#include "wrappers/apiupload.h"

#include <QMetaMethod>
#include <QtTest>

// Registers the pointer type so it can serve as a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(const QMetaObject *)

using namespace TavrinEXCloud;

namespace {

// One operation of the catalogue as the reference table gives it: its name
// and the normalised type of its summary ("" for none).
struct Op
{
    // Operation name as it prefixes each of its signals.
    QString name;
    // Spelled as moc normalises it, such as int, QString or a fully qualified TVXC_ model; empty
    // means the plain signal has no argument.
    QString summary;
};

// The normalised spelling of the worker pointer, with no blank before the star.
const char *const W = "TavrinEXCloud::TVXC_HttpRequestWorker*";
// The error pair that ends every E and EFull signature.
const char *const E = "QNetworkReply::NetworkError,QString";

// The four blocks of signals, then the class-wide two and the slot.
QStringList expectedMethods(const QList<Op> &ops)
{
    // For {"logout", "QString"} this yields logoutSignal(QString), logoutSignalFull(W,QString),
    // logoutSignalE(QString,E) and logoutSignalEFull(W,E). An empty summary drops the type and its
    // comma. n operations give 4n + 3 entries, which is 35 for the authentication class's eight.
    QStringList methods;
    for (const Op &op : ops)
        methods << QString("%1Signal(%2)").arg(op.name, op.summary);
    for (const Op &op : ops)
        methods << (!op.summary.isEmpty() ? QString("%1SignalFull(%2,%3)").arg(op.name, W, op.summary)
                                : QString("%1SignalFull(%2)").arg(op.name, W));
    for (const Op &op : ops)
        methods << (!op.summary.isEmpty() ? QString("%1SignalE(%2,%3)").arg(op.name, op.summary, E)
                                : QString("%1SignalE(%2)").arg(op.name, E));
    // EFull never carries the summary type, whatever it is.
    for (const Op &op : ops)
        methods << QString("%1SignalEFull(%2,%3)").arg(op.name, W, E);
    methods << "abortRequestsSignal()" << "allPendingRequestsCompleted()" << "tokenAvailable()";
    return methods;
}

// methodOffset is the index of the first method this class declares, so inherited QObject methods
// are left out. methodSignature gives the normalised name and argument types without return type
// or parameter names.
QStringList ownMethods(const QMetaObject &meta)
{
    QStringList methods;
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i)
        methods << QString::fromLatin1(meta.method(i).methodSignature());
    return methods;
}

QString model(const char *name)
{
    // Prefixes the namespace and TVXC_ as model types appear in signatures.
    return QString("TavrinEXCloud::TVXC_") + name;
}

} // namespace

// Every cloud API class and wrapper declares exactly the methods of the
// operation catalogue, in order.
class TestCloudCatalogue : public QObject
{
    Q_OBJECT

private slots:
    void apiClasses_data()
    {
        QTest::addColumn<const QMetaObject *>("meta");
        QTest::addColumn<QStringList>("expected");
        // Short alias so the rows below stay readable.
        const auto m = [](const char *name) { return model(name); };
        QTest::newRow("TVXC_AnalyticsApi")
            << &TVXC_AnalyticsApi::staticMetaObject
            << expectedMethods({{"postGroupList", m("Post_group_list_200_response")},
                                {"postPatientList", m("Post_patient_list_200_response")},
                                {"postPharmacyStats", m("Post_pharmacy_stats_200_response")}});
        QTest::newRow("TVXC_AuthenticationApi")
            << &TVXC_AuthenticationApi::staticMetaObject
            << expectedMethods({{"login", m("LoginResponse")},
                                {"logout", "QString"},
                                {"postCheckAuth", "int"},
                                {"postEnterpriseLogin", m("EnterpriseLoginResponse")},
                                {"postHasDataAnalytics", "bool"},
                                {"postRegisterLogin", "int"},
                                {"postSignup", m("Post_signup_200_response")},
                                {"refresh", m("LoginResponse")}});
        QTest::newRow("TVXC_CommunicationApi")
            << &TVXC_CommunicationApi::staticMetaObject << expectedMethods({{"postEmail", ""}, {"postSms", ""}});
        QTest::newRow("TVXC_CompanyApi")
            << &TVXC_CompanyApi::staticMetaObject
            << expectedMethods({{"getPharmacies", m("GetPharmaciesResponse")},
                                {"postAddDataSources", "int"},
                                {"postCompanyUuidEdit", "int"},
                                {"postCompanyUuidRemove", "int"},
                                {"postCreateCompany", m("Post_create_company_200_response")},
                                {"postCreateCompanyPharmacy", m("Post_create_company_pharmacy_200_response")},
                                {"postCreatePharmacy", m("Post_create_pharmacy_200_response")},
                                {"postGetCompanies", m("GetCompaniesResponse")}});
        QTest::newRow("TVXC_EnterpriseApi")
            << &TVXC_EnterpriseApi::staticMetaObject
            << expectedMethods({{"postEnterpriseCategoryList", m("Post_enterprise_category_list_200_response")},
                                {"postEnterpriseOpportunityCalculator",
                                 m("Post_enterprise_opportunity_calculator_200_response")},
                                {"postEnterprisePharmacyList", m("Post_enterprise_pharmacy_list_200_response")},
                                {"postEnterprisePharmacyStats", m("EnterprisePharmacyStats")},
                                {"postEnterpriseSixtydayCategoriesExport", "QString"},
                                {"postEnterpriseSixtydayStats", m("SixtyDayStats")}});
        QTest::newRow("TVXC_GuildApi")
            << &TVXC_GuildApi::staticMetaObject
            << expectedMethods({{"postApiEnterpriseSixtydayInfo", "QList<" + model("State") + ">"},
                                {"postEnterpriseSixtydayCategories",
                                 m("Post_enterprise_sixtyday_categories_200_response")},
                                {"postUploadGuildcalc", ""}});
        QTest::newRow("TVXC_LocationApi")
            << &TVXC_LocationApi::staticMetaObject
            << expectedMethods({{"postLocationLinkLogin", "int"},
                                {"postLocationUnlinkLogin", "int"},
                                {"postLocationUuidEdit", "int"},
                                {"postLocationUuidRemove", "int"}});
        QTest::newRow("TVXC_MetaDataApi")
            << &TVXC_MetaDataApi::staticMetaObject << expectedMethods({{"postMetaDataLegacyLogin", ""}});
        QTest::newRow("TVXC_UploadApi")
            << &TVXC_UploadApi::staticMetaObject
            << expectedMethods(
                   {{"postGetLatestUpload", "QList<" + model("LastEtlQueue_inner") + ">"},
                    {"upload", ""}});
        QTest::newRow("TVXC_UsersApi")
            << &TVXC_UsersApi::staticMetaObject
            << expectedMethods({{"postGetUsers", m("GetUsersResponse")},
                                {"postUserUuidEdit", "int"},
                                {"postUserUuidLocations", m("GetLoginLocationsResponse")},
                                {"postUserUuidRemove", "int"}});
    }

    void apiClasses()
    {
        QFETCH(const QMetaObject *, meta);
        QFETCH(QStringList, expected);
        QCOMPARE(ownMethods(*meta), expected);
        // Repeats what the list implies, but confirms that the last own method is registered as a
        // slot and not as a signal.
        QCOMPARE(meta->method(meta->methodCount() - 1).methodType(), QMetaMethod::Slot);
        // The direct superclass is QObject, so no intermediate QObject-derived class adds methods
        // before methodOffset that the comparison would miss.
        QCOMPARE(meta->superClass(), &QObject::staticMetaObject);
    }

    void wrappers_data()
    {
        QTest::addColumn<const QMetaObject *>("meta");
        QTest::addColumn<QStringList>("expected");
        // Argument list shared by the wrapper error signals: the worker pointer, then the error
        // pair.
        const QString e = QString("(%1,%2)").arg(W, E);
        // Wrapper lists are whole, with no tokenAvailable slot or class-wide signals. Their order
        // and names differ from the API classes, such as pharmacy stats first and
        // postAnalyticsPatientList for postPatientList. The test pins them as they stand.
        QTest::newRow("ApiAnalytics") << &ApiAnalytics::staticMetaObject
                                      << QStringList{"postPharmacyStatsCompletedOK(" + model("Post_pharmacy_stats_200_response") + ")",
                                                     "postPharmacyStatsCompletedE" + e,
                                                     "postGroupListCompletedOK(" + model("Post_group_list_200_response") + ")",
                                                     "postGroupListCompletedE" + e,
                                                     "postAnalyticsPatientListCompletedOK(" + model("Post_patient_list_200_response") + ")",
                                                     "postAnalyticsPatientListCompletedE" + e};
        QTest::newRow("ApiCommunication") << &ApiCommunication::staticMetaObject
                                          << QStringList{"postEmailCompletedOK()", "postEmailCompletedE" + e,
                                                         "postSmsCompletedOK()", "postSmsCompletedE" + e};
        QTest::newRow("ApiUpload") << &ApiUpload::staticMetaObject
                                   << QStringList{"postGetLatestUploadSignalOK(QList<" + model("LastEtlQueue_inner") + ">)",
                                                  "postGetLatestUploadSignalEFull" + e,
                                                  QString("uploadCompletedOK(%1)").arg(W), "uploadCompletedE" + e};
        QTest::newRow("ApiGuild") << &ApiGuild::staticMetaObject
                                  << QStringList{"postUploadGuildcalcSignalOK()", "postUploadGuildcalcSignalEFull" + e};
    }

    void wrappers()
    {
        QFETCH(const QMetaObject *, meta);
        QFETCH(QStringList, expected);
        // Unlike apiClasses, the superclass is not checked here.
        QCOMPARE(ownMethods(*meta), expected);
    }

    void metaTypeNames_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("name");
        // Each id must resolve to the fully qualified name that the signatures above use, for
        // instance W for the worker pointer, so signal arguments and registered types agree.
        QTest::newRow("pharmacy stats") << qMetaTypeId<TVXC_Post_pharmacy_stats_200_response>()
                                        << model("Post_pharmacy_stats_200_response");
        QTest::newRow("group list") << qMetaTypeId<TVXC_Post_group_list_200_response>()
                                    << model("Post_group_list_200_response");
        QTest::newRow("patient list") << qMetaTypeId<TVXC_Post_patient_list_200_response>()
                                      << model("Post_patient_list_200_response");
        QTest::newRow("worker") << qMetaTypeId<TVXC_HttpRequestWorker *>() << QString(W);
        QTest::newRow("error") << qMetaTypeId<QNetworkReply::NetworkError>() << "QNetworkReply::NetworkError";
    }

    void metaTypeNames()
    {
        QFETCH(int, type);
        QFETCH(QString, name);
        // QMetaType::typeName returns the name under which the id was registered.
        QCOMPARE(QString(QMetaType::typeName(type)), name);
    }

    // Only the six built operations are sent; every operation of the three
    // classes that are made has its server configuration.
    void serverConfigurationsOfCreatedClasses()
    {
        // Only operationIds is read; no request goes to this address.
        TVXC_GuildApi guild("https://cloud.example.invalid", 1000);
        QCOMPARE(guild.operationIds(), (QStringList{"postApiEnterpriseSixtydayInfo", "postEnterpriseSixtydayCategories",
                                                    "postUploadGuildcalc"}));
        TVXC_UploadApi upload("https://cloud.example.invalid", 1000);
        QCOMPARE(upload.operationIds(), (QStringList{"postGetLatestUpload", "upload"}));
    }
};

TAVRIN_TEST_CORE_MAIN(TestCloudCatalogue)
#include "test_cloudcatalogue.moc"
