#include "querymodulew.h"

#include <vector>

#include <QDialogButtonBox>
#include <QHash>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVBoxLayout>

#include "core/db/cashDbservice.h"
#include "core/db/dberror.h"
#include "core/gui/baseDbListViewByUnit.h"
#include "core/helpers/prompter.h"
#include "core/modules/Moduledistc.h"

Tquerymodulew::Tquerymodulew(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("查询模块"));
    lbledtModule = new QLineEdit(this);
    auto *search = new QPushButton(QStringLiteral("查询"), this);
    grid = new QListWidget(this);
    grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto *buttons = new QDialogButtonBox(this);
    QPushButton *go = buttons->addButton(QStringLiteral("定位"), QDialogButtonBox::AcceptRole);
    QPushButton *list = buttons->addButton(QStringLiteral("列表"), QDialogButtonBox::ActionRole);
    buttons->addButton(QStringLiteral("放弃"), QDialogButtonBox::RejectRole);

    connect(search, &QPushButton::clicked, this, &Tquerymodulew::startQuery);
    connect(lbledtModule, &QLineEdit::returnPressed, this, &Tquerymodulew::startQuery);
    connect(go, &QPushButton::clicked, this, [this] {
        GQueryACTMode = qam_goto;
        accept();
    });
    connect(list, &QPushButton::clicked, this, [this] {
        GQueryACTMode = qam_list;
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] {
        GQueryACTMode = qam_none;
        reject();
    });

    auto *top = new QHBoxLayout;
    top->addWidget(lbledtModule);
    top->addWidget(search);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(grid);
    layout->addWidget(buttons);
}

void Tquerymodulew::intself(TCashDbserivce *service, TModuleDist *registry, const QString &guid)
{
    SelfCashDbserivce = service;
    SelfModuleDist = registry;
    GGUID = guid;
    GQueryACTMode = qam_none;
}

void Tquerymodulew::startQuery()
{
    grid->clear();
    m_found.clear();
    if (!SelfCashDbserivce)
        return;
    const QString keyword = lbledtModule->text().trimmed();
    const QString pattern = QLatin1Char('%') + keyword + QLatin1Char('%');
    // The name the module list shows is made by the running module from its settings: those
    // matches come from the registry, the others from the row's kind name and key.
    QHash<int, QString> shown;
    if (SelfModuleDist) {
        for (int mainid : SelfModuleDist->ModuleMainids()) {
            TGUIIntfInfo gui;
            if (SelfModuleDist->GetModuleGUIInfoByMainid(mainid, gui) && !gui.cfgmsg.isEmpty())
                shown.insert(mainid, gui.cfgmsg);
        }
    }
    QSqlQuery q(SelfCashDbserivce->SqlConnection());
    // Started from a button: the failure is told here, it must not leave the event handler.
    // Ordered here: sorting by the long key in the database costs more than the search.
    if (!q.prepare(QStringLiteral("select MAINID, MODNAME, FULLTEXTSEARCH, SORTID, "
                                  "case when MODNAME like ? or FULLTEXTSEARCH like ? then 1 else 0 end as HIT "
                                  "from MODULE where MODULE_HANDLE <> ?"))) {
        prompter().showError(DbError::compose(QStringLiteral("searching the modules"), q.lastError()));
        return;
    }
    q.addBindValue(pattern);
    q.addBindValue(pattern);
    q.addBindValue(QString::fromLatin1(kNetDeviceModHandle));
    if (!q.exec()) {
        prompter().showError(DbError::compose(QStringLiteral("searching the modules"), q.lastError()));
        return;
    }
    std::vector<QSqlRecord> rows = TBasedbserivce_class::fetchRows(q);
    q.finish();
    std::erase_if(rows, [&](const QSqlRecord &r) {
        const int mainid = TBasedbserivce_class::fieldInt(r, QStringLiteral("MAINID"));
        return TBasedbserivce_class::fieldInt(r, QStringLiteral("HIT")) != 1
               && !shown.value(mainid).contains(keyword);
    });
    TBasedbserivce_class::sortRows(rows, {QStringLiteral("MAINID"), QStringLiteral("FULLTEXTSEARCH"),
                                          QStringLiteral("SORTID")});
    for (const QSqlRecord &r : rows) {
        const int mainid = TBasedbserivce_class::fieldInt(r, QStringLiteral("MAINID"));
        const QString name = shown.value(mainid, TBasedbserivce_class::fieldText(r, QStringLiteral("MODNAME")));
        m_found.append(mainid);
        grid->addItem(name + QStringLiteral("  (") + TBasedbserivce_class::fieldText(r, QStringLiteral("FULLTEXTSEARCH"))
                      + QLatin1Char(')'));
    }
}

QStringList Tquerymodulew::GetResList() const
{
    QStringList out;
    for (int i = 0; i < grid->count() && i < m_found.size(); ++i) {
        if (GQueryACTMode == qam_list || (GQueryACTMode == qam_goto && grid->item(i)->isSelected()))
            out.append(QString::number(m_found.at(i)));
    }
    return out;
}
