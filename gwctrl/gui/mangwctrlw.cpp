#include "gwctrl/gui/mangwctrlw.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTableView>
#include <QVBoxLayout>

#include "core/gui/formwidgets.h"
#include "core/helpers/prompter.h"
#include "gwctrl/gui/cfgfmparamc.h"
#include "gwctrl/gui/cfggwctrlparamc.h"
#include "gwctrl/gui/gwctrlkind.h"
#include "gwctrl/th_gwctrlcli.h"

Tmangwctrlw::Tmangwctrlw(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("阀门群控管理"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    grid = new QTableView(this);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    model = new QSqlQueryModel(this);
    grid->setModel(model);
    btnRefresh = new QPushButton(QStringLiteral("刷新"), this);
    btnPause = new QPushButton(QStringLiteral("停止更新阀门数据"), this);
    btnResume = new QPushButton(QStringLiteral("开始更新阀门数据"), this);
    btnValveParams = new QPushButton(QStringLiteral("配置阀门参数"), this);
    btnGatewayParams = new QPushButton(QStringLiteral("配置网关参数"), this);
    connect(btnRefresh, &QPushButton::clicked, this, [this] { ThUpmgwcgui(); });
    connect(btnPause, &QPushButton::clicked, this, [this] {
        if (m_thread)
            m_thread->停止更新阀门数据();
    });
    connect(btnResume, &QPushButton::clicked, this, [this] {
        if (m_thread)
            m_thread->开始更新阀门数据();
    });
    connect(btnValveParams, &QPushButton::clicked, this, [this] {
        const int station = selectedStation();
        if (station <= 0)
            return;
        // The window opens at once and fills its fields when the valve's image has come.
        Tcfgfmparamw w(m_info, quint16(station), this);
        w.getfmparamtogui();
        runGwctrlDialog(w);
    });
    connect(btnGatewayParams, &QPushButton::clicked, this, [this] {
        Tcfggwctrlparamw w(m_info, this);
        runGwctrlDialog(w);
    });
    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {btnRefresh, btnPause, btnResume, btnValveParams, btnGatewayParams})
        buttons->addWidget(b);
    buttons->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(grid);
    layout->addLayout(buttons);
}

Tmangwctrlw::~Tmangwctrlw()
{
    if (m_thread)
        m_thread->setOnGWCUpEvent({});
}

void Tmangwctrlw::setModule(const TGWCtrl_Info &info, const QSqlDatabase &db, TGWCtrlCli *thread)
{
    if (m_thread && m_thread != thread)
        m_thread->setOnGWCUpEvent({});
    m_info = info;
    m_db = db;
    m_thread = thread;
    if (m_thread) {
        // The event comes on the polling thread: only a posted call reaches the window.
        m_thread->setOnGWCUpEvent([this](void *) {
            QMetaObject::invokeMethod(this, [this] { ThUpmgwcgui(); }, Qt::QueuedConnection);
        });
    }
    ThUpmgwcgui();
}

void Tmangwctrlw::ThUpmgwcgui()
{
    if (!m_db.isValid())
        return;
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("select GWSID, RTEMP, OPENING, SETRTEMP, GRCTRL, COMMSTAT, LASTUPDATE from GWCTRL "
                             "where PARENTID = :parentid order by MAINID"));
    q.bindValue(QStringLiteral(":parentid"), m_info.Mainid);
    if (!q.exec())
        return;
    model->setQuery(std::move(q));
    // The rows are held by the model; the query must not keep a transaction open.
    while (model->canFetchMore())
        model->fetchMore();
    const char *titles[] = {"站号", "回水温度", "阀门开度", "设定回水温度", "控制模式/分组", "通讯状态", "更新时间"};
    for (int c = 0; c < 7; ++c)
        model->setHeaderData(c, Qt::Horizontal, QString::fromUtf8(titles[c]));
    fitColumns(grid);
}

int Tmangwctrlw::selectedStation() const
{
    const QModelIndexList rows = grid->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return 0;
    return model->data(model->index(rows.first().row(), 0)).toInt();
}
