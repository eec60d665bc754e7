// The console at site sizes: start-up to the filled main window, a click on the node that holds
// the most modules, a click on the root category and a node search over every node, against the
// floor of reading the same UNITTREE and MODULE rows through the same driver in the same run.
// Every module row carries the list tests' scripted kind, so each one is built, started and bound.

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTreeWidgetItemIterator>

#include "bench/quietmessages.h"
#include "core/app/globals.h"
#include "core/db/connectiondefs.h"
#include "core/db/consoleschema.h"
#include "core/db/dberror.h"
#include "core/db/transaction.h"
#include "core/gui/brimlow.h"
#include "core/gui/cashDbListView_ModuleByunit.h"
#include "core/gui/cashDbTreeView.h"
#include "core/gui/consolestartup.h"
#include "core/gui/queryuntitreew.h"
#include "core/gui/selmantreew.h"
#include "core/helpers/inifile.h"
#include "core/helpers/langtext.h"
#include "core/helpers/prompter.h"
#include "devcomm/gui/muster.h"
#include "tests/core/gui/modlist_testkind.h"
#include "tests/fixtures/fbdef.h"

namespace {

constexpr int kRuns = 5;
// A click slower than this is not repeated: its median is clear enough from fewer runs.
constexpr double kSlowClickMs = 2000.0;
const QString kCategory = QStringLiteral("设备管理");
const QString kBenchConnection = QStringLiteral("bench_floor");

struct Size
{
    int nodes;
    int modules;
};

struct Site
{
    QString dir;
    QString fdb;
    int bigNode = 0;
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "bench_startup: %s\n", what);
        std::exit(1);
    }
}

// 10 nodes at the top, then levels of equal fan-out until the count is reached (3 or 4 levels);
// one leaf holds 1,000 modules (all of them at the small sizes), the others are spread over the
// remaining leaves.
Site makeSite(const QString &dir, const Size &size)
{
    Site site;
    site.dir = dir;
    site.fdb = dir + QStringLiteral("/brimlo.fdb");
    createConsoleDatabase(site.fdb);

    int fan = 1;
    auto capacity = [](int f) { return 10 * (1 + f + f * f + f * f * f); };
    while (capacity(fan) < size.nodes)
        ++fan;
    std::vector<std::vector<int>> levels; // node indexes per level
    std::vector<int> parentOf(size_t(size.nodes), -1);
    int made = 0;
    for (int level = 0; made < size.nodes; ++level) {
        levels.emplace_back();
        const int want = level == 0 ? 10 : int(levels[size_t(level - 1)].size()) * fan;
        for (int i = 0; i < want && made < size.nodes; ++i) {
            if (level > 0) {
                const auto &above = levels[size_t(level - 1)];
                parentOf[size_t(made)] = above[size_t(i) % above.size()];
            }
            levels.back().push_back(made++);
        }
    }

    const int firstId = 1000;
    std::vector<QString> key(size_t(size.nodes));
    {
        QSqlDatabase db = ConnectionDefs::open(testdb::fbDef(QStringLiteral("bench_make"), site.fdb), QStringLiteral("bench_make"));
        {
            Transaction tx(db);
            QSqlQuery q(db);
            check(q.prepare(QStringLiteral("insert into UNITTREE (MAINID, NODENAME, NODEBIGCAT, PARENTID, SORTID, "
                                           "FULLTEXTSEARCH, NODELEVECODE) values (?, ?, ?, ?, ?, ?, ?)")),
                  "prepare node insert");
            for (int n = 0; n < size.nodes; ++n) {
                const QString name = QStringLiteral("节点%1").arg(n, 6, 10, QLatin1Char('0'));
                const int parent = parentOf[size_t(n)];
                key[size_t(n)] = (parent < 0 ? kCategory : key[size_t(parent)]) + QLatin1Char('|') + name;
                q.addBindValue(firstId + n);
                q.addBindValue(name);
                q.addBindValue(kCategory);
                q.addBindValue(parent < 0 ? 0 : firstId + parent);
                q.addBindValue((n * 7) % 13);
                q.addBindValue(key[size_t(n)]);
                q.addBindValue(QStringLiteral("01"));
                check(q.exec(), "insert node");
            }
            const std::vector<int> &leaves = levels.back();
            site.bigNode = firstId + leaves.front();
            check(q.prepare(QStringLiteral("insert into MODULE (MAINID, MODNAME, MODULE_HANDLE, MODULE_PARAMS, PARENTID, "
                                           "FULLTEXTSEARCH, SORTID, IMGINDEX) values (?, ?, 'MT_TRTDB', ?, ?, ?, ?, 0)")),
                  "prepare module insert");
            for (int m = 0; m < size.modules; ++m) {
                const int leaf = m < 1000 || leaves.size() < 2 ? leaves.front()
                                                               : leaves[1 + size_t(m - 1000) % (leaves.size() - 1)];
                q.addBindValue(m + 1);
                q.addBindValue(QStringLiteral("模块%1").arg(m + 1, 6, 10, QLatin1Char('0')));
                q.addBindValue(QStringLiteral("ip=10.0.%1.%2\r\nport=502\r\n").arg(m / 250).arg(m % 250));
                q.addBindValue(firstId + leaf);
                q.addBindValue(key[size_t(leaf)]);
                q.addBindValue(m);
                check(q.exec(), "insert module");
            }
            q.finish();
            tx.commit();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench_make"));

    IniFile ini(dir + QStringLiteral("/brimlo.ini"));
    ini.writeString(QStringLiteral("firebird"), QStringLiteral("fdbfilename"), site.fdb);
    ini.writeString(QStringLiteral("firebird"), QStringLiteral("fbusername"), QStringLiteral("SYSDBA"));
    QString error;
    check(ini.save(&error), "save brimlo.ini");
    return site;
}

// The floor: attach, read every column of every UNITTREE and MODULE row, detach.
double floorMs(const Site &site)
{
    QElapsedTimer t;
    t.start();
    {
        QSqlDatabase db = ConnectionDefs::open(testdb::fbDef(kBenchConnection, site.fdb), kBenchConnection);
        size_t rows = 0;
        for (const char *sql : {"select * from UNITTREE", "select * from MODULE"}) {
            QSqlQuery q(db);
            q.setForwardOnly(true);
            check(q.exec(QString::fromLatin1(sql)), "floor select");
            const int columns = q.record().count();
            while (q.next()) {
                for (int i = 0; i < columns; ++i)
                    rows += !q.value(i).isNull();
            }
            q.finish();
        }
        check(rows > 0, "floor read no rows");
        db.close();
    }
    QSqlDatabase::removeDatabase(kBenchConnection);
    return double(t.nsecsElapsed()) / 1e6;
}

ConsoleStartupOptions startupOptions(const Site &site)
{
    ConsoleStartupOptions o;
    o.globals.programDir = site.dir;
    // As tarnex makes them; discovery itself is not started (no broadcasts from a benchmark).
    o.globals.createDiscoveryWindow = [] { return std::make_unique<Tmusterw>(); };
    o.globals.createTreeNodeSelector = [] { return newTreeNodeSelector(GCashDbserivce()); };
    o.trayAvailable = [] { return false; };
    o.starter = [](const QString &, const QStringList &, const QString &) { return true; };
    o.mayFlushNeighbours = [] { return false; };
    return o;
}

double startupMs(TConsoleStartup &startup, const Site &site)
{
    QElapsedTimer t;
    t.start();
    check(startup.start(startupOptions(site)), "start-up refused");
    QCoreApplication::processEvents();
    return double(t.nsecsElapsed()) / 1e6;
}

QTreeWidgetItem *nodeItem(TCashDbTreeView *tree, int mainid)
{
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        const TTreeNodeDataClass *d = TBaseDbTreeView::nodeData(*it);
        if (d && (*it)->parent() && d->NodeDataInfo.MainID == mainid)
            return *it;
    }
    return nullptr;
}

double timedMs(const std::function<void()> &work)
{
    QElapsedTimer t;
    t.start();
    work();
    QCoreApplication::processEvents();
    return double(t.nsecsElapsed()) / 1e6;
}

struct Row
{
    Size size;
    double startup = 0;
    double floor = 0;
    double clickNode = 0;
    double clickRoot = 0;
    double search = 0;
    int listedNode = 0;
    int listedRoot = 0;
    int found = 0;
};

Row measure(const Size &size, const QString &base, ScriptedPrompter &prompter)
{
    const QString dir = base + QStringLiteral("/site-%1").arg(size.nodes);
    QDir().mkpath(dir);
    const Site site = makeSite(dir, size);

    Row row;
    row.size = size;
    std::vector<double> startups, floors, nodeClicks, rootClicks, searches;
    for (int run = 0; run < kRuns; ++run) {
        floors.push_back(floorMs(site));
        TConsoleStartup startup;
        startups.push_back(startupMs(startup, site));
        if (!prompter.texts().isEmpty()) {
            std::fprintf(stderr, "bench_startup: the console said: %s\n", qPrintable(prompter.texts().join(u'\n')));
            std::exit(1);
        }
        if (run + 1 < kRuns) {
            startup.finish();
            continue;
        }

        // The clicks and the search on the last console started.
        auto *tree = startup.mainWindow()->findChild<TCashDbTreeView *>();
        auto *list = startup.mainWindow()->findChild<TCashDbListView_ModulebyUnit *>();
        check(tree && list, "main window without tree or list");
        QTreeWidgetItem *big = nodeItem(tree, site.bigNode);
        QTreeWidgetItem *root = tree->topLevelItem(0);
        check(big && root, "node not in the tree");
        for (int i = 0; i < kRuns; ++i) {
            nodeClicks.push_back(timedMs([&] { tree->setCurrentItem(big); }));
            row.listedNode = list->topLevelItemCount();
            rootClicks.push_back(timedMs([&] { tree->setCurrentItem(root); }));
            row.listedRoot = list->topLevelItemCount();
            if (nodeClicks.back() > kSlowClickMs || rootClicks.back() > kSlowClickMs)
                break;
        }
        Tqueryuntitreew search(GCashDbserivce());
        search.intself();
        search.lbledtUnittree->setText(kCategory);
        for (int i = 0; i < kRuns; ++i) {
            searches.push_back(timedMs([&] { search.startQuery(); }));
            row.found = search.model()->rowCount();
        }
        startup.finish();
    }
    row.startup = median(startups);
    row.floor = median(floors);
    row.clickNode = median(nodeClicks);
    row.clickRoot = median(rootClicks);
    row.search = median(searches);
    return row;
}

} // namespace

int main(int argc, char *argv[])
{
    qInstallMessageHandler(quietMessages);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir base(QDir::tempPath() + QStringLiteral("/bench_startup-XXXXXX"));
    check(base.isValid(), "no temporary folder");
    if (qEnvironmentVariableIsEmpty("FIREBIRD_LOCK")) {
        QDir().mkpath(base.path() + QStringLiteral("/fblock"));
        qputenv("FIREBIRD_LOCK", QFile::encodeName(base.path() + QStringLiteral("/fblock")));
    }
    QApplication app(argc, argv);
    loadLanguageFile(QStringLiteral(BRIMLO_SOURCE_DIR "/resources"));
    ScriptedPrompter prompter;
    setPrompter(&prompter);
    check(testkind::install(), "scripted module kind not taken");

    const std::vector<Size> sizes{{50, 10}, {500, 100}, {5000, 1000}, {20000, 5000}};
    std::printf("%8s %8s %11s %9s %6s %14s %14s %10s  (ms, median of %d; listed node/root, found)\n", "nodes",
                "modules", "start-up", "floor", "ratio", "click node", "click root", "search", kRuns);
    double ratioAt5000 = 0;
    for (const Size &size : sizes) {
        const Row r = measure(size, base.path(), prompter);
        const double ratio = r.startup / r.floor;
        if (size.nodes == 5000)
            ratioAt5000 = ratio;
        std::printf("%8d %8d %11.1f %9.1f %6.2f %14.1f %14.1f %10.1f  (%d/%d, %d)\n", size.nodes, size.modules,
                    r.startup, r.floor, ratio, r.clickNode, r.clickRoot, r.search, r.listedNode, r.listedRoot,
                    r.found);
        std::fflush(stdout);
    }
    testkind::uninstall();
    setPrompter(nullptr);
    std::printf("startup/floor ratio at 5000 nodes: %.2f\n", ratioAt5000);
    return 0;
}
