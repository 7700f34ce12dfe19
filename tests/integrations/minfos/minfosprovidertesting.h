#pragma once

#include "minfospharmacy.h"
#include "standin_LegacyDataAccessService.h"
#include "minfosstandin.h"
#include "minfos/serviceprovider.h"

#include <QEventLoop>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>

// Helpers shared by the tests of the Minfos service provider, its caches
// and the runners: a provider on a private settings file talking to a
// loopback stand-in with the service credentials the settings name.
namespace MinfosProviderTesting {

inline constexpr char serviceUser[] = "QZB-runner";
inline constexpr char servicePassword[] = "s3rvice pass:word";

struct ProviderSetup
{
    QTemporaryDir folder;
    std::unique_ptr<QSettings> settings;
    MinfosStandIn standIn;
    std::unique_ptr<Minfos::ServiceProvider> provider;

    // The settings name the test credentials and timeoutSeconds; the
    // stand-in expects them; the provider is made and pointed at it.
    bool start(int timeoutSeconds = 20);
    // A new provider on the same settings and stand-in (the old one goes).
    void remake();
};

namespace S = MinfosServer::Script;
namespace P = MinfosServer::Product;
namespace L = MinfosServer::Legacy;

// A product as the server holds it. tppSets pairs reference sets with
// concept codes, in order.
P::Q1__Product product(int code, int mnpn, int schedule = 4, const QString &name = QString(),
                       const QList<QPair<QString, QString>> &tppSets = {}, int packQuantity = 1);
// Products first..first+count-1, each with MNPN 100000 + code, and their
// PRODUCT7 rows.
void addProducts(MinfosPharmacy &pharmacy, int first, int count);
// A LegacyFindRecords answer of PRODUCT7 rows with these prod_no texts.
L::TNS__LegacyFindRecordsResponse product7Page(const QStringList &prodNos);
// A LegacyFindRecords answer of rows given as "name=value" lists.
L::TNS__LegacyFindRecordsResponse legacyPage(const QList<QStringList> &rows, const QString &error = QString());

// The code lists the requests of an operation carried ("ProductCodes", ...).
QList<QList<int>> codeLists(const QList<MinfosRequest> &requests, const QString &argument);
// The list sizes of those lists.
QList<int> sizesOf(const QList<QList<int>> &lists);
// The key field texts of legacy requests ("BeginKeyFields").
QList<QStringList> keyFields(const QList<MinfosRequest> &requests, const QString &argument);

// Runs a runner on the calling thread, in a nested loop, until its
// completion (or timeoutMs); the runner is deleted from within its
// completion, as MinfosApi does. run receives the records (it owns them),
// the flag and the number of completions; start begins the run.
template <class Runner, class Item, class Run>
void runToCompletion(Runner *runner, void (Runner::*complete)(QList<Item *>, bool), Run &run,
                     const std::function<void()> &start, int timeoutMs)
{
    QEventLoop loop;
    QObject::connect(runner, complete, runner,
                     [&run, &loop, runner](const QList<Item *> &records, bool ok) {
                         ++run.completions;
                         run.records << records;
                         run.ok = ok;
                         delete runner;
                         loop.quit();
                     },
                     Qt::DirectConnection);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    start();
    if (run.completions == 0)
        loop.exec();
}

} // namespace MinfosProviderTesting
