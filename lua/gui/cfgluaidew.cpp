/*
 * Builds the dialog that edits a module's name and two passwords and moves them to and from a
 * name-value list. SetGUICfg fills the controls and keeps the whole list as a base; OK lays the
 * controls over a copy of that base and accepts only if the result still reads as a work record.
 * Keys without a control, NetWorkMode aside, are therefore checked with the values they came with.
 */
#include "lua/gui/cfgluaidew.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "core/helpers/langtext.h"
#include "core/helpers/namevaluelist.h"
#include "core/helpers/prompter.h"
#include "lua/module_varnol_utils.h"

Tcfgluaidew::Tcfgluaidew(Prompter *p, QWidget *parent) : QDialog(parent), m_prompter(p)
{
    setWindowTitle(QStringLiteral("配置Lua参数"));
    pgc1 = new QTabWidget(this);
    ts1 = new QWidget;
    cbb_memolist = new QComboBox(ts1);
    // Editable, so the entries are suggestions and another name can be typed.
    cbb_memolist->setEditable(true);
    auto *f1 = new QFormLayout(ts1);
    f1->addRow(QStringLiteral("名称："), cbb_memolist);
    pgc1->addTab(ts1, QStringLiteral("基本参数"));

    ts4 = new QWidget;
    lbledt_setupmodpwd = new QLineEdit(ts4);
    lbledt_setupmodpwd->setEchoMode(QLineEdit::Password);
    lbledt_exectrlpwd = new QLineEdit(ts4);
    lbledt_exectrlpwd->setEchoMode(QLineEdit::Password);
    auto *f4 = new QFormLayout(ts4);
    f4->addRow(QStringLiteral("参数设置口令："), lbledt_setupmodpwd);
    f4->addRow(QStringLiteral("扩展控制口令："), lbledt_exectrlpwd);
    f4->addRow(new QLabel(QStringLiteral("将口令清空，即为禁用。"), ts4));
    pgc1->addTab(ts4, QStringLiteral("控制权限"));
    // The common-settings page exists but is not shown.
    ts31 = new QWidget(this);
    ts31->setWindowTitle(QStringLiteral("常用设置"));
    ts31->hide();

    btn1 = new QPushButton(QStringLiteral("确定"), this);
    btn2 = new QPushButton(QStringLiteral("放弃"), this);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btn1);
    buttons->addWidget(btn2);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(pgc1);
    layout->addLayout(buttons);
    connect(btn1, &QPushButton::clicked, this, &Tcfgluaidew::onOk);
    connect(btn2, &QPushButton::clicked, this, &QDialog::reject);
}

void Tcfgluaidew::initself()
{
    // Belongs before SetGUICfg, since refilling the box also changes the text in its edit field.
    cbb_memolist->clear();
    // One language text holds all entries: "a;;b" gives two, as empty parts are dropped.
    cbb_memolist->addItems(getmsgstr(QStringLiteral("cbb_memolist")).split(u';', Qt::SkipEmptyParts));
}

void Tcfgluaidew::SetWorkMode(TVARNOLWorkMode mode, TManModuleMode manmode)
{
    m_mode = mode;
    m_manmode = manmode;
    initGUIByworkMode();
}

void Tcfgluaidew::initGUIByworkMode()
{
    swnetworkmode();
}

void Tcfgluaidew::swnetworkmode()
{
    setWindowTitle(getmsgstr(QStringLiteral("msg_cfgluaideparams")));
}

bool Tcfgluaidew::SetGUICfg(NameValueList &Modcfg, const TDeviceDef *)
{
    TVARNOL_WorkInfo info;
    // Read into a local record, so a refused list leaves m_info, the controls and the base
    // untouched.
    if (!readVarnolWorkInfo(Modcfg, info))
        return false;
    m_info = info;
    CpyTSToGui(Modcfg);
    // Taken after CpyTSToGui, so the base also holds the defaults written back for missing keys.
    m_baseLines = Modcfg.lines();
    return true;
}

void Tcfgluaidew::CpyTSToGui(NameValueList &list)
{
    cbb_memolist->setCurrentText(list.valueWB(QStringLiteral("varnolMemo"), getmsgstr(QStringLiteral("msg_notmemo"))));
    lbledt_setupmodpwd->setText(list.valueWB(QStringLiteral("setupmodpwd"), QString()));
    lbledt_exectrlpwd->setText(list.valueWB(QStringLiteral("exectrlpwd"), QString()));
}

void Tcfgluaidew::GetGUICfg(NameValueList &odata) const
{
    // Fixed whatever mode SetWorkMode was given; the dialog has no control for it.
    odata.setValue(QStringLiteral("NetWorkMode"), QStringLiteral("mbtcp_cli"));
    CpyGuiToTs(odata);
}

void Tcfgluaidew::CpyGuiToTs(NameValueList &list) const
{
    list.setValue(QStringLiteral("varnolMemo"), cbb_memolist->currentText());
    // Empty text is written too, so clearing a password replaces the old value instead of leaving
    // it in the list.
    list.setValue(QStringLiteral("setupmodpwd"), lbledt_setupmodpwd->text());
    list.setValue(QStringLiteral("exectrlpwd"), lbledt_exectrlpwd->text());
}

void Tcfgluaidew::setBaseCfg(const NameValueList &cfg)
{
    // Changes only what OK checks against; the controls keep their text.
    m_baseLines = cfg.lines();
}

void Tcfgluaidew::onOk()
{
    // A copy, so a refused OK leaves the base as it was and can be repeated after a correction.
    NameValueList result(m_baseLines);
    GetGUICfg(result);
    TVARNOL_WorkInfo check;
    QString why;
    if (!readVarnolWorkInfo(result, check, &why)) {
        // The prompter given to the constructor wins; without one the shared prompter is used.
        Prompter &p = m_prompter ? *m_prompter : prompter();
        p.showError(QStringLiteral("参数无法使用：") + why);
        return;
    }
    accept();
}
