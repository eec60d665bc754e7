#include "rservice/gui/cfgrservicew.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "core/helpers/langtext.h"
#include "core/helpers/namevaluelist.h"

T配置远程服务参数::T配置远程服务参数(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(getmsgstr(QStringLiteral("msg_cfgluaideparams")));
    auto *top = new QVBoxLayout(this);
    pgc1 = new QTabWidget(this);
    top->addWidget(pgc1);

    ts1 = new QWidget;
    pgc1->addTab(ts1, QStringLiteral("基本参数"));
    auto *f1 = new QFormLayout(ts1);
    cbb_memolist = new QComboBox;
    cbb_memolist->setEditable(true);
    f1->addRow(QStringLiteral("模块说明："), cbb_memolist);
    cb选择主数据库 = new QComboBox;
    // Only the embedded Firebird database is offered; the MySQL settings stay in the row.
    cb选择主数据库->addItem(QStringLiteral("Firebird"));
    f1->addRow(QStringLiteral("主数据库："), cb选择主数据库);
    gbMySql = new QGroupBox(QStringLiteral("MySQL"));
    auto *fm = new QFormLayout(gbMySql);
    LEmysqlserver = new QLineEdit;
    LEmysqlport = new QLineEdit;
    LEmysqldatabase = new QLineEdit;
    LEmysqluser = new QLineEdit;
    LEmysqlpwd = new QLineEdit;
    LEmysqlpwd->setEchoMode(QLineEdit::Password);
    fm->addRow(QStringLiteral("服务器："), LEmysqlserver);
    fm->addRow(QStringLiteral("端口："), LEmysqlport);
    fm->addRow(QStringLiteral("数据库："), LEmysqldatabase);
    fm->addRow(QStringLiteral("用户名："), LEmysqluser);
    fm->addRow(QStringLiteral("口令："), LEmysqlpwd);
    gbMySql->hide();
    f1->addRow(gbMySql);
    LE项目名称 = new QLineEdit;
    f1->addRow(QStringLiteral("项目名称："), LE项目名称);

    ts31 = new QWidget;
    ts4 = new QWidget;
    pgc1->addTab(ts4, QStringLiteral("控制权限"));
    auto *f4 = new QFormLayout(ts4);
    lbledt_setupmodpwd = new QLineEdit;
    lbledt_setupmodpwd->setEchoMode(QLineEdit::Password);
    lbledt_exectrlpwd = new QLineEdit;
    lbledt_exectrlpwd->setEchoMode(QLineEdit::Password);
    f4->addRow(QStringLiteral("参数设置口令："), lbledt_setupmodpwd);
    f4->addRow(QStringLiteral("扩展控制口令："), lbledt_exectrlpwd);
    f4->addRow(new QLabel(QStringLiteral("将口令清空，即为禁用。")));

    auto *buttons = new QHBoxLayout;
    btn1 = new QPushButton(QStringLiteral("确定"));
    btn2 = new QPushButton(QStringLiteral("取消"));
    buttons->addStretch();
    buttons->addWidget(btn1);
    buttons->addWidget(btn2);
    top->addLayout(buttons);
    connect(btn1, &QPushButton::clicked, this, &QDialog::accept);
    connect(btn2, &QPushButton::clicked, this, &QDialog::reject);
}

void T配置远程服务参数::initself()
{
    cbb_memolist->setCurrentText(QStringLiteral("远程运维服务"));
}

void T配置远程服务参数::SetGUICfg(NameValueList &list)
{
    cbb_memolist->setCurrentText(list.valueWB(QStringLiteral("varnolMemo"), QStringLiteral("None")));
    lbledt_setupmodpwd->setText(list.valueWB(QStringLiteral("setupmodpwd"), QString()));
    lbledt_exectrlpwd->setText(list.valueWB(QStringLiteral("exectrlpwd"), QString()));
    cb选择主数据库->setCurrentIndex(0);
    LEmysqlserver->setText(list.valueWB(QStringLiteral("mysqlserver"), QStringLiteral("127.0.0.1")));
    LEmysqlport->setText(list.valueWB(QStringLiteral("mysqlport"), QStringLiteral("3306")));
    LEmysqldatabase->setText(list.valueWB(QStringLiteral("mysqldatabase"), QStringLiteral("rservice")));
    LEmysqluser->setText(list.valueWB(QStringLiteral("mysqluser"), QStringLiteral("root")));
    LEmysqlpwd->setText(list.valueWB(QStringLiteral("mysqlpwd"), QStringLiteral("5803")));
    LE项目名称->setText(list.valueWB(QStringLiteral("project"), QStringLiteral("默认项目")));
}

void T配置远程服务参数::GetGUICfg(NameValueList &list) const
{
    list.setValue(QStringLiteral("NetWorkMode"), QStringLiteral("mbtcp_cli"));
    list.setValue(QStringLiteral("varnolMemo"), cbb_memolist->currentText());
    list.setValue(QStringLiteral("setupmodpwd"), lbledt_setupmodpwd->text());
    list.setValue(QStringLiteral("exectrlpwd"), lbledt_exectrlpwd->text());
    // The dialog offers Firebird only: a MySQL choice made in the row is kept.
    if (!list.contains(QStringLiteral("maindb")))
        list.setValue(QStringLiteral("maindb"), QString::number(cb选择主数据库->currentIndex()));
    list.setValue(QStringLiteral("mysqlserver"), LEmysqlserver->text());
    list.setValue(QStringLiteral("mysqlport"), LEmysqlport->text());
    list.setValue(QStringLiteral("mysqldatabase"), LEmysqldatabase->text());
    list.setValue(QStringLiteral("mysqluser"), LEmysqluser->text());
    list.setValue(QStringLiteral("mysqlpwd"), LEmysqlpwd->text());
    list.setValue(QStringLiteral("project"), LE项目名称->text());
}
