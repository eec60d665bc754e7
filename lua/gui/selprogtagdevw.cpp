#include "lua/gui/selprogtagdevw.h"

#include <atomic>

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlError>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/db/basedbservicec.h"
#include "core/gui/formwidgets.h"
#include "core/helpers/langtext.h"
#include "core/helpers/portrange.h"
#include "core/helpers/prompter.h"
#include "core/types/typedefvclc.h"
#include "devcomm/gui/muster.h"

Tselprogtagdevw::Tselprogtagdevw(Prompter *p, QWidget *parent) : QDialog(parent), m_prompter(p)
{
    setWindowTitle(QStringLiteral("管理编程目标设备"));
    DBGrid1 = new QTableWidget(0, ColCount, this);
    DBGrid1->setHorizontalHeaderLabels({QStringLiteral("目标设备的IP"), QStringLiteral("调试端口"),
                                        QStringLiteral("接收调试信息"), QStringLiteral("允许编程"),
                                        QStringLiteral("密钥"), QStringLiteral("加密握手"), QStringLiteral("说明")});
    DBGrid1->horizontalHeader()->setStretchLastSection(true);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    Edit1 = new QLineEdit(this);
    // Any number can be typed; adding refuses what is no port, with the range.
    SpinEdit1 = portSpinBox(this, "SpinEdit1", 9000);
    Button2 = new QPushButton(QStringLiteral("手动添加目标设备"), this);
    Button4 = new QPushButton(QStringLiteral("扫描添加目标设备"), this);
    Button1 = new QPushButton(QStringLiteral("删除"), this);
    Button3 = new QPushButton(QStringLiteral("保存"), this);
    BitBtn1 = new QPushButton(QStringLiteral("上传"), this);
    BitBtn2 = new QPushButton(QStringLiteral("放弃"), this);

    auto *input = new QHBoxLayout;
    input->addWidget(new QLabel(QStringLiteral("IP:"), this));
    input->addWidget(Edit1, 1);
    input->addWidget(new QLabel(QStringLiteral("调试端口:"), this));
    input->addWidget(SpinEdit1);
    input->addWidget(Button2);
    input->addWidget(Button4);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(Button1);
    buttons->addWidget(Button3);
    buttons->addStretch(1);
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(input);
    layout->addWidget(DBGrid1, 1);
    layout->addLayout(buttons);
    resize(760, 360);

    connect(Button2, &QPushButton::clicked, this, [this] {
        if (Edit1->text().trimmed().isEmpty()) {
            prompt().showError(getmsgstr(QStringLiteral("msg_taghostisnull")));
            return;
        }
        addtagdev(Edit1->text().trimmed(), SpinEdit1->value());
    });
    connect(Button4, &QPushButton::clicked, this, &Tselprogtagdevw::onScan);
    connect(Button1, &QPushButton::clicked, this, [this] {
        if (DBGrid1->currentRow() >= 0
            && prompt().askYesNoCancel(getmsgstr(QStringLiteral("msg_deltagdev"))) == Prompter::Answer::Yes)
            deltagdev();
    });
    connect(Button3, &QPushButton::clicked, this, &Tselprogtagdevw::postRows);
    connect(BitBtn1, &QPushButton::clicked, this, &Tselprogtagdevw::onUpload);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    connect(DBGrid1, &QTableWidget::cellChanged, this, &Tselprogtagdevw::onCellChanged);
}

Tselprogtagdevw::~Tselprogtagdevw()
{
    if (m_muster)
        disconnect(m_muster, nullptr, this, nullptr);
    if (!m_connectionName.isEmpty()) {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connectionName);
    }
}

Prompter &Tselprogtagdevw::prompt() const
{
    return m_prompter ? *m_prompter : prompter();
}

void Tselprogtagdevw::openConnection(const QSqlDatabase &from)
{
    static std::atomic<int> counter{0};
    if (!m_connectionName.isEmpty()) {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connectionName);
    }
    m_connectionName = QStringLiteral("brimlo-progtagdev-%1").arg(counter++);
    m_db = QSqlDatabase::cloneDatabase(from, m_connectionName);
    if (!m_db.open())
        prompt().showError(m_db.lastError().text());
}

int Tselprogtagdevw::ConfigFrmObject(int act, void *data, int size)
{
    switch (act) {
    case MACT_SETDBSERVICE:
        if (size != SIZE_OBJREF || !data)
            return MRES_NOTHANDLED;
        openConnection(static_cast<TBasedbserivce_class *>(data)->SqlConnection());
        return MRES_DONE;
    case 5005:
        if (size != SIZE_OBJREF || !data)
            return MRES_NOTHANDLED;
        openConnection(*static_cast<QSqlDatabase *>(data));
        return MRES_DONE;
    default:
        return MRES_DONE;
    }
}

void Tselprogtagdevw::SetGLuaScripName(const QString &name)
{
    FGLuaScripName = name;
    reload();
}

void Tselprogtagdevw::reload()
{
    QString error;
    m_rows = luastore::progDevs(m_db, FGLuaScripName, &error);
    if (!error.isEmpty())
        prompt().showError(error);
    m_dirty = QList<bool>(m_rows.size(), false);
    m_filling = true;
    DBGrid1->setRowCount(int(m_rows.size()));
    for (int r = 0; r < m_rows.size(); ++r) {
        const TLuaProgDev &d = m_rows[r];
        const QStringList cells{d.TAGDEV, QString::number(d.DEBUGPORT), d.SETTODEBUG, d.ENPROG,
                                d.COMMKEY, d.CRYCOMM, d.NOTE};
        for (int c = 0; c < ColCount; ++c)
            DBGrid1->setItem(r, c, new QTableWidgetItem(cells[c]));
    }
    m_filling = false;
}

void Tselprogtagdevw::onCellChanged(int row, int column)
{
    if (m_filling || row < 0 || row >= m_rows.size())
        return;
    QTableWidgetItem *item = DBGrid1->item(row, column);
    const QString v = item ? item->text() : QString();
    TLuaProgDev &d = m_rows[row];
    QString *target = nullptr;
    switch (column) {
    case ColHost:
        if (refuseDuplicate(row, v, d.DEBUGPORT, item, d.TAGDEV))
            return;
        target = &d.TAGDEV;
        break;
    case ColKey: target = &d.COMMKEY; break;
    case ColNote: target = &d.NOTE; break;
    case ColDebug: target = &d.SETTODEBUG; break;
    case ColProg: target = &d.ENPROG; break;
    case ColCry: target = &d.CRYCOMM; break;
    case ColPort: {
        QString refusal;
        if (const std::optional<quint16> port = portOf(v, PortZero::Refused, &refusal)) {
            if (refuseDuplicate(row, d.TAGDEV, *port, item, QString::number(d.DEBUGPORT)))
                return;
            d.DEBUGPORT = *port;
            m_dirty[row] = true;
        } else {
            prompt().showError(refusal);
            m_filling = true;
            item->setText(QString::number(d.DEBUGPORT));
            m_filling = false;
        }
        return;
    }
    default: return;
    }
    if ((column == ColDebug || column == ColProg || column == ColCry) && !luastore::isYesNoText(v)) {
        prompt().showError(QStringLiteral("只能输入 是 或 否"));
        m_filling = true;
        item->setText(*target);
        m_filling = false;
        return;
    }
    *target = v;
    m_dirty[row] = true;
}

bool Tselprogtagdevw::refuseDuplicate(int row, const QString &host, int debugport, QTableWidgetItem *item,
                                      const QString &previous)
{
    for (int r = 0; r < m_rows.size(); ++r) {
        if (r == row || m_rows[r].TAGDEV != host || m_rows[r].DEBUGPORT != debugport)
            continue;
        prompt().showError(luastore::duplicateTargetText());
        m_filling = true;
        item->setText(previous);
        m_filling = false;
        return true;
    }
    return false;
}

bool Tselprogtagdevw::addtagdev(const QString &host, int debugport)
{
    QString error;
    if (!postRows())
        return false;
    if (!luastore::addtagdev(m_db, FGLuaScripName, host, debugport, &error)) {
        prompt().showError(error);
        return false;
    }
    reload();
    return true;
}

bool Tselprogtagdevw::deltagdev()
{
    const int row = DBGrid1->currentRow();
    if (row < 0 || row >= m_rows.size())
        return false;
    QString error;
    if (!luastore::deltagdev(m_db, m_rows[row].MAINID, &error)) {
        prompt().showError(error);
        return false;
    }
    reload();
    return true;
}

bool Tselprogtagdevw::postRows()
{
    for (int r = 0; r < m_rows.size(); ++r) {
        if (!m_dirty.value(r))
            continue;
        QString error;
        if (!luastore::updatetagdev(m_db, m_rows[r], &error)) {
            prompt().showError(error);
            return false;
        }
        m_dirty[r] = false;
    }
    return true;
}

void Tselprogtagdevw::OnApplyDev(const QList<TNetworkDeviceInfoClass> &devices)
{
    for (const TNetworkDeviceInfoClass &d : devices)
        addtagdev(d.DeviceInfo.DevIP, SpinEdit1->value());
}

void Tselprogtagdevw::onScan()
{
    if (!m_muster || !m_muster->startDiscovery()) {
        prompt().showError(getmsgstr(QStringLiteral("msg_cantstartmuster")));
        return;
    }
    disconnect(m_muster, nullptr, this, nullptr);
    connect(m_muster, &Tmusterw::devicesChosen, this, &Tselprogtagdevw::OnApplyDev);
    m_muster->setChooseMode(true);
    m_muster->show();
    m_muster->raise();
    m_muster->search();
}

void Tselprogtagdevw::onUpload()
{
    if (!postRows())
        return;
    if (m_rows.isEmpty()) {
        prompt().showError(getmsgstr(QStringLiteral("msg_progtagdevisnull")));
        return;
    }
    accept();
}
