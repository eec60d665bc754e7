#include "sqlgw/gui/cfgtrtdb.h"

#include <limits>

#include <ifaddrs.h>
#include <netinet/in.h>
#include <arpa/inet.h>

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlError>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/db/dberror.h"
#include "core/helpers/langtext.h"
#include "core/gui/formwidgets.h"
#include "core/helpers/namevaluelist.h"
#include "core/helpers/prompter.h"
#include "sqlgw/module_trtdbc.h"
#include "sqlgw/sqlgwserver.h"

namespace {


QComboBox *combo(QWidget *parent, const char *name, const QStringList &items)
{
    auto *c = new QComboBox(parent);
    c->setObjectName(QString::fromUtf8(name));
    c->addItems(items);
    return c;
}

QLineEdit *edit(QWidget *parent, const char *name)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QString::fromUtf8(name));
    return e;
}

// An item index from a record value, kept inside the list.
int itemIndex(const QComboBox *c, int value)
{
    return value >= 0 && value < c->count() ? value : 0;
}

// 16 hex digits; anything else would leave part of the key silently zero.
bool keyTextValid(const QString &text)
{
    TLinkKey key{};
    return text.size() == 16 && linkKeyFromHex(text, key);
}

} // namespace

QStringList localIPv4Addresses()
{
    QStringList out;
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return out;
    for (ifaddrs *a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto *in = reinterpret_cast<const sockaddr_in *>(a->ifa_addr);
        if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) && !out.contains(QLatin1String(text)))
            out << QString::fromLatin1(text);
    }
    freeifaddrs(list);
    return out;
}

Tcfgtrtdbw::Tcfgtrtdbw(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("配置数据转发模块基本参数"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    constexpr int maxInt = std::numeric_limits<int>::max();

    ServerListIP = combo(this, "ServerListIP", {});
    ServerListIP->setEditable(true);
    ServerListPort = portSpinBox(this, "ServerListPort", 55533);
    commprot = combo(this, "commprot", {QStringLiteral("字符串")});
    加密方式 = combo(this, "加密方式", {QStringLiteral("不加密"), QStringLiteral("加密握手+数据加密")});
    mirrowmemo = edit(this, "mirrowmemo");
    ComboBox3 = combo(this, "ComboBox3", {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});
    semasterrtuport = portSpinBox(this, "semasterrtuport", 9696);
    SQL数据库类型 = combo(this, "SQL数据库类型", {QStringLiteral("MSSQL"), QStringLiteral("MySQL")});
    数据库服务器IP = edit(this, "数据库服务器IP");
    sqlserverport = portSpinBox(this, "sqlserverport", 1433);
    数据库用户名 = edit(this, "数据库用户名");
    数据库口令 = edit(this, "数据库口令");
    数据库口令->setEchoMode(QLineEdit::Password);
    数据库名称 = edit(this, "数据库名称");
    co数据隔离级别 = combo(this, "co数据隔离级别",
                           {QStringLiteral("使用远程数据库默认设置"), QStringLiteral("DirtyRead "),
                            QStringLiteral("ReadCommitted "), QStringLiteral("RepeatableRead ")});
    重置数据库连接阀值 = namedSpinBox(this, "重置数据库连接阀值", maxInt, 1000);
    TCPIP通讯超时 = namedSpinBox(this, "TCPIP通讯超时", maxInt, 1800);
    ed_sershark = edit(this, "ed_sershark");
    ed_sershark->setMaxLength(16);
    se_sesharktmo = namedSpinBox(this, "se_sesharktmo", maxInt, 1000);
    testButton = new QPushButton(QStringLiteral("测试连接"), this);
    okButton = new QPushButton(QStringLiteral("确定"), this);
    okButton->setDefault(true);
    cancelButton = new QPushButton(QStringLiteral("放弃"), this);

    masters = new QTableWidget(0, 2, this);
    masters->setObjectName(QStringLiteral("masters"));
    masters->setHorizontalHeaderLabels({QStringLiteral("UID"), QStringLiteral("备注")});
    masters->setSelectionBehavior(QAbstractItemView::SelectRows);
    masters->setEditTriggers(QAbstractItemView::NoEditTriggers);
    masters->horizontalHeader()->setStretchLastSection(true);
    masterUid = edit(this, "masterUid");
    addMasterButton = new QPushButton(QStringLiteral("添加"), this);
    delMasterButton = new QPushButton(QStringLiteral("删除"), this);

    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(testButton, &QPushButton::clicked, this, &Tcfgtrtdbw::testConnection);
    connect(SQL数据库类型, &QComboBox::activated, this, [this] { sqlTypeChosen(); });
    connect(addMasterButton, &QPushButton::clicked, this, [this] {
        if (addMaster(masterUid->text().trimmed(), QString()))
            masterUid->clear();
    });
    connect(delMasterButton, &QPushButton::clicked, this, [this] { deleteMaster(masters->currentRow()); });

    auto *server = new QFormLayout;
    server->addRow(QStringLiteral("监听地址："), ServerListIP);
    server->addRow(QStringLiteral("监听端口："), ServerListPort);
    server->addRow(QStringLiteral("通讯协议："), commprot);
    server->addRow(QStringLiteral("加密方式："), 加密方式);
    server->addRow(QStringLiteral("加密密钥(16位十六进制)："), ed_sershark);
    server->addRow(QStringLiteral("握手超时(毫秒)："), se_sesharktmo);
    server->addRow(QStringLiteral("通讯超时(秒)："), TCPIP通讯超时);
    server->addRow(QStringLiteral("传输模式："), ComboBox3);
    server->addRow(QStringLiteral("端口："), semasterrtuport);
    server->addRow(QStringLiteral("模块说明："), mirrowmemo);
    auto *sql = new QFormLayout;
    sql->addRow(QStringLiteral("数据库类型："), SQL数据库类型);
    sql->addRow(QStringLiteral("数据库服务器IP："), 数据库服务器IP);
    sql->addRow(QStringLiteral("数据库端口："), sqlserverport);
    sql->addRow(QStringLiteral("用户名："), 数据库用户名);
    sql->addRow(QStringLiteral("口令："), 数据库口令);
    sql->addRow(QStringLiteral("数据库名称："), 数据库名称);
    sql->addRow(QStringLiteral("隔离级别："), co数据隔离级别);
    sql->addRow(QStringLiteral("重置数据库连接阀值："), 重置数据库连接阀值);
    sql->addRow(QString(), testButton);
    auto *masterButtons = new QHBoxLayout;
    masterButtons->addWidget(masterUid);
    masterButtons->addWidget(addMasterButton);
    masterButtons->addWidget(delMasterButton);
    auto *masterPage = new QWidget;
    auto *masterLayout = new QVBoxLayout(masterPage);
    masterLayout->addWidget(masters);
    masterLayout->addLayout(masterButtons);

    auto *tabs = new QTabWidget(this);
    auto *serverPage = new QWidget;
    serverPage->setLayout(server);
    auto *sqlPage = new QWidget;
    sqlPage->setLayout(sql);
    tabs->addTab(serverPage, QStringLiteral("网关参数"));
    tabs->addTab(sqlPage, QStringLiteral("数据库参数"));
    tabs->addTab(masterPage, QStringLiteral("授权列表"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(tabs);
    layout->addLayout(buttons);
}

Tcfgtrtdbw::~Tcfgtrtdbw()
{
    // The test's answer is dropped with the window; its connect time-out bounds the wait.
    joinTest();
}

void Tcfgtrtdbw::SetCfgmirroweDBConnect(const QSqlDatabase &db)
{
    m_db = db;
}

void Tcfgtrtdbw::SetGUICfg(const QStringList &lines)
{
    ServerListIP->clear();
    ServerListIP->addItem(QStringLiteral("0.0.0.0"));
    for (const QString &a : localIPv4Addresses())
        if (a != u"0.0.0.0")
            ServerListIP->addItem(a);
    ServerListIP->setCurrentIndex(0);
    tstotrtdbinfo(NameValueList(lines), GTrtdb_Info, m_defaultKey);
    const TTrtdb_Info &i = GTrtdb_Info;
    if (!i.ServerListIP.isEmpty())
        ServerListIP->setCurrentText(i.ServerListIP);
    ServerListPort->setValue(i.ServerListPort);
    commprot->setCurrentIndex(itemIndex(commprot, i.CommProt));
    加密方式->setCurrentIndex(itemIndex(加密方式, i.加密方式));
    mirrowmemo->setText(i.MirrowMemo);
    ComboBox3->setCurrentIndex(itemIndex(ComboBox3, i.TransMode));
    semasterrtuport->setValue(i.MasterRTUPort);
    const int type = SQL数据库类型->findText(i.数据库类型, Qt::MatchFixedString);
    if (type >= 0)
        SQL数据库类型->setCurrentIndex(type);
    数据库服务器IP->setText(i.数据库IP);
    sqlserverport->setValue(i.数据库端口);
    数据库用户名->setText(i.数据库用户名);
    数据库口令->setText(i.数据库口令);
    数据库名称->setText(i.数据库名称);
    co数据隔离级别->setCurrentIndex(itemIndex(co数据隔离级别, i.数据库隔离级别));
    重置数据库连接阀值->setValue(i.重置数据库连接阀值);
    TCPIP通讯超时->setValue(i.TCPIP通讯超时);
    ed_sershark->setText(linkKeyToHex(i.SlaveSerSHkey));
    se_sesharktmo->setValue(i.SlaveSershtmo);
    loadMasters();
}

bool Tcfgtrtdbw::GetGUICfg(QStringList &lines)
{
    const QString portRefusal = portFieldRefusal({{QStringLiteral("监听端口："), ServerListPort},
                                                  {QStringLiteral("端口："), semasterrtuport},
                                                  {QStringLiteral("数据库端口："), sqlserverport}});
    if (!portRefusal.isEmpty()) {
        prompter().showError(portRefusal);
        return false;
    }
    const QString keyText = ed_sershark->text().trimmed();
    if (!keyTextValid(keyText)) {
        prompter().showError(getmsgstr(QStringLiteral("msg_serkeymust8byte")));
        return false;
    }
    TTrtdb_Info i;
    i.Mainid = GTrtdb_Info.Mainid;
    i.Parentid = GTrtdb_Info.Parentid;
    i.ServerListIP = ServerListIP->currentText().trimmed();
    i.ServerListPort = ServerListPort->value();
    i.CommProt = commprot->currentIndex();
    i.加密方式 = 加密方式->currentIndex();
    i.MirrowMemo = mirrowmemo->text();
    i.TransMode = ComboBox3->currentIndex();
    i.MasterRTUPort = semasterrtuport->value();
    i.数据库类型 = SQL数据库类型->currentText();
    i.数据库IP = 数据库服务器IP->text().trimmed();
    i.数据库端口 = sqlserverport->value();
    i.数据库用户名 = 数据库用户名->text();
    i.数据库口令 = 数据库口令->text();
    i.数据库名称 = 数据库名称->text();
    i.数据库隔离级别 = co数据隔离级别->currentIndex();
    i.重置数据库连接阀值 = 重置数据库连接阀值->value();
    i.TCPIP通讯超时 = TCPIP通讯超时->value();
    linkKeyFromHex(keyText, i.SlaveSerSHkey);
    i.SlaveSershtmo = se_sesharktmo->value();
    // No control: written as 0.
    i.Mastertmo = 0;
    i.MastertmoCntDisc = 0;
    i.SlaveSersh = 0;
    NameValueList out(lines);
    trtdbinfotots(i, out);
    lines = out.lines();
    return true;
}

void Tcfgtrtdbw::accept()
{
    QStringList probe;
    if (GetGUICfg(probe))
        QDialog::accept();
}

void Tcfgtrtdbw::sqlTypeChosen()
{
    if (SQL数据库类型->currentText() == u"MSSQL") {
        sqlserverport->setValue(1433);
        数据库名称->setText(QStringLiteral("mssqldb"));
    } else {
        sqlserverport->setValue(3306);
        数据库名称->setText(QStringLiteral("mysqldb"));
    }
}

void Tcfgtrtdbw::joinTest()
{
    if (m_test.joinable())
        m_test.join();
}

void Tcfgtrtdbw::testConnection()
{
    if (testRunning())
        return;
    joinTest();
    TTrtdb_Info i;
    i.数据库类型 = SQL数据库类型->currentText();
    i.数据库IP = 数据库服务器IP->text().trimmed();
    i.数据库端口 = sqlserverport->value();
    i.数据库用户名 = 数据库用户名->text();
    i.数据库口令 = 数据库口令->text();
    i.数据库名称 = 数据库名称->text();
    // The gateway's own definition of its target, with the 5 s connect time-out.
    std::optional<ConnectionDef> def = sqlgwPoolDef(i);
    testButton->setEnabled(false);
    m_testDone = false;
    m_test = std::thread([this, def, password = i.数据库口令] {
        bool ok = false;
        QString text;
        try {
            if (!def)
                throw DbError(QStringLiteral("unknown database type"));
            ConnectionDefs::probe(*def);
            ok = true;
        } catch (const std::exception &e) {
            text = withoutSecret(DbError::textOf(e), password);
        }
        m_testDone = true;
        QMetaObject::invokeMethod(this, [this, ok, text] { testFinished(ok, text); }, Qt::QueuedConnection);
    });
}

void Tcfgtrtdbw::testFinished(bool ok, const QString &text)
{
    joinTest();
    testButton->setEnabled(true);
    if (ok)
        prompter().showMessage(QStringLiteral("数据库连接测试成功"));
    else
        prompter().showError(text);
    emit connectionTested(ok, ok ? QStringLiteral("数据库连接测试成功") : text);
}

void Tcfgtrtdbw::loadMasters()
{
    masters->setRowCount(0);
    if (!m_db.isOpen())
        return;
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("select MAINID, MASTERUID, AUTHMEMO from WNQ_AUTHLST where parent=:parent order by MAINID"));
    q.bindValue(QStringLiteral(":parent"), GTrtdb_Info.Mainid);
    if (!q.exec())
        return;
    while (q.next()) {
        const int row = masters->rowCount();
        masters->insertRow(row);
        auto *uid = new QTableWidgetItem(q.value(1).toString());
        uid->setData(Qt::UserRole, q.value(0));
        masters->setItem(row, 0, uid);
        masters->setItem(row, 1, new QTableWidgetItem(q.value(2).toString()));
    }
    q.finish();
}

bool Tcfgtrtdbw::addMaster(const QString &uid, const QString &memo)
{
    if (uid.isEmpty() || !m_db.isOpen())
        return false;
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("insert into WNQ_AUTHLST (PARENT, MASTERUID, AUTHMEMO) values (:parent, :uid, :memo)"));
    q.bindValue(QStringLiteral(":parent"), GTrtdb_Info.Mainid);
    q.bindValue(QStringLiteral(":uid"), uid);
    q.bindValue(QStringLiteral(":memo"), memo);
    if (!q.exec()) {
        prompter().showError(q.lastError().text());
        return false;
    }
    loadMasters();
    return true;
}

bool Tcfgtrtdbw::deleteMaster(int row)
{
    if (row < 0 || row >= masters->rowCount() || !m_db.isOpen())
        return false;
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("delete from WNQ_AUTHLST where MAINID=:id and parent=:parent"));
    q.bindValue(QStringLiteral(":id"), masters->item(row, 0)->data(Qt::UserRole));
    q.bindValue(QStringLiteral(":parent"), GTrtdb_Info.Mainid);
    if (!q.exec()) {
        prompter().showError(q.lastError().text());
        return false;
    }
    loadMasters();
    return true;
}
