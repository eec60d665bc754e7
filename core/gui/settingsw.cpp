#include "settingsw.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/app/mainguicfg.h"
#include "core/gui/selectexefile.h"
#include "core/helpers/inifile.h"
#include "core/helpers/langtext.h"
#include "core/helpers/prompter.h"
#include "core/helpers/strhelpers.h"
#include "core/types/typedefvclc.h"

namespace {

const QString kSerCfg = QStringLiteral("SerCfg");

QString guiSection()
{
    return QString::fromLatin1(MainGuiCfg::kSection);
}

} // namespace

Tsettingsw::Tsettingsw(TsettingswServices services, QWidget *parent)
    : QDialog(parent)
    , m_services(std::move(services))
{
    setWindowTitle(QStringLiteral("系统设置"));

    auto *gui = new QGroupBox(QStringLiteral("主窗口"), this);
    edt_resttimes = new QLineEdit(gui);
    edt_resttimes->setPlaceholderText(QStringLiteral("08:30;17:00"));
    cb_startmin = new QCheckBox(QStringLiteral("启动时最小化"), gui);
    auto *guiForm = new QFormLayout(gui);
    guiForm->addRow(QStringLiteral("定时重启模块："), edt_resttimes);
    guiForm->addRow(cb_startmin);

    auto *lock = new QGroupBox(QStringLiteral("操作口令"), this);
    cb_enpwd = new QCheckBox(QStringLiteral("启用操作口令"), lock);
    cbb_pwdmode = new QComboBox(lock);
    cbb_pwdmode->addItem(QStringLiteral("退出时输入口令"), 0);
    cbb_pwdmode->addItem(QStringLiteral("退出时不输入口令"), 1);
    edt_newpwd = new QLineEdit(lock);
    edt_newpwd->setEchoMode(QLineEdit::Password);
    edt_newpwd2 = new QLineEdit(lock);
    edt_newpwd2->setEchoMode(QLineEdit::Password);
    auto *lockForm = new QFormLayout(lock);
    lockForm->addRow(cb_enpwd);
    lockForm->addRow(QStringLiteral("口令模式："), cbb_pwdmode);
    lockForm->addRow(QStringLiteral("新口令："), edt_newpwd);
    lockForm->addRow(QStringLiteral("确认新口令："), edt_newpwd2);

    auto *apps = new QGroupBox(QStringLiteral("绑定程序"), this);
    lst_bindapp = new QListWidget(apps);
    btn_addapp = new QPushButton(QStringLiteral("添加"), apps);
    btn_delapp = new QPushButton(QStringLiteral("删除"), apps);
    connect(btn_addapp, &QPushButton::clicked, this, &Tsettingsw::addBindApp);
    connect(btn_delapp, &QPushButton::clicked, this, &Tsettingsw::removeBindApp);
    auto *appButtons = new QVBoxLayout;
    appButtons->addWidget(btn_addapp);
    appButtons->addWidget(btn_delapp);
    appButtons->addStretch();
    auto *appLayout = new QHBoxLayout(apps);
    appLayout->addWidget(lst_bindapp);
    appLayout->addLayout(appButtons);

    auto *start = new QGroupBox(QStringLiteral("随系统启动"), this);
    cbb_startwithsys = new QComboBox(start);
    cbb_startwithsys->addItem(QStringLiteral("不随系统启动"), int(sws_none));
    cbb_startwithsys->addItem(QStringLiteral("安装守护服务"), int(sws_guard));
    cbb_startwithsys->addItem(QStringLiteral("登录后自动启动"), int(sws_autostart));
    auto *startLayout = new QVBoxLayout(start);
    startLayout->addWidget(cbb_startwithsys);

    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("放弃"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &Tsettingsw::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(gui);
    layout->addWidget(lock);
    layout->addWidget(apps);
    layout->addWidget(start);
    layout->addWidget(buttons);

    loadSettings();
}

QString Tsettingsw::guardProgram() const
{
    return m_services.guardProgram.isEmpty() ? programFolder() + QStringLiteral("ombrith") : m_services.guardProgram;
}

QString Tsettingsw::consoleProgram() const
{
    return m_services.consoleProgram.isEmpty() ? QCoreApplication::applicationFilePath() : m_services.consoleProgram;
}

void Tsettingsw::appendBindAppItem(const QString &file)
{
    auto *item = new QListWidgetItem(getmsgstr(QStringLiteral("fmt_bindappitem"), {file}), lst_bindapp);
    item->setData(Qt::UserRole, file);
}

void Tsettingsw::loadSettings()
{
    if (!m_services.ini)
        return;
    const IniFile &ini = *m_services.ini;
    const TMainGuiCfg cfg = readMainGuiCfg(ini);
    edt_resttimes->setText(ini.readString(guiSection(), QString::fromLatin1(MainGuiCfg::kRestartTimes)));
    cb_startmin->setChecked(cfg.startMinimized);
    cb_enpwd->setChecked(ini.readBool(kSerCfg, QStringLiteral("enpwd"), false));
    const int mode = ini.readInteger(kSerCfg, QStringLiteral("pwdmode"), 0);
    cbb_pwdmode->setCurrentIndex(mode == 0 ? 0 : 1);
    edt_newpwd->clear();
    edt_newpwd2->clear();
    lst_bindapp->clear();
    for (const QString &file : cfg.bindApps)
        appendBindAppItem(file);
    const int choice = ini.readInteger(guiSection(), QString::fromLatin1(SettingsCfg::kStartWithSys), sws_none);
    const int index = cbb_startwithsys->findData(choice);
    cbb_startwithsys->setCurrentIndex(index < 0 ? 0 : index);
}

QStringList Tsettingsw::bindApps() const
{
    QStringList out;
    for (int i = 0; i < lst_bindapp->count(); ++i)
        out << lst_bindapp->item(i)->data(Qt::UserRole).toString();
    return out;
}

bool Tsettingsw::addBindApp()
{
    QString file;
    bool chosen = false;
    if (m_services.selectExe) {
        chosen = m_services.selectExe(this, file);
    } else {
        QString folder;
        chosen = SelectExeFile(this, QString(), QString(), QString(), folder, file);
    }
    if (!chosen || file.trimmed().isEmpty() || bindApps().contains(file))
        return false;
    appendBindAppItem(file);
    lst_bindapp->setCurrentRow(lst_bindapp->count() - 1);
    return true;
}

void Tsettingsw::removeBindApp()
{
    delete lst_bindapp->currentItem();
}

bool Tsettingsw::applyStartWithSys(TStartWithSys choice)
{
    SystemdService service(m_services.servicePaths);
    const QString console = consoleProgram();
    SystemdService::Result r;
    if (choice != sws_guard && service.isInstalled()) {
        // Stopping the guard leaves the console it started running (the unit's kill mode).
        service.stop();
        r = service.remove();
    }
    if (r.ok && choice != sws_autostart && service.hasAutostart(console))
        r = service.removeAutostart(console);
    if (r.ok && choice == sws_guard)
        r = service.install(guardProgram(), console);
    if (r.ok && choice == sws_autostart)
        r = service.installAutostart(console);
    if (!r.ok)
        prompter().showError(r.error);
    return r.ok;
}

bool Tsettingsw::applySettings()
{
    if (!m_services.ini)
        return false;
    IniFile &ini = *m_services.ini;

    const QString timesText = edt_resttimes->text().trimmed();
    const QList<QTime> times = parseRestartTimes(timesText);
    if (times.size() != timesText.split(QLatin1Char(';'), Qt::SkipEmptyParts).size()) {
        prompter().showError(getmsgstr(QStringLiteral("msg_resttimesbad")));
        return false;
    }
    if (edt_newpwd->text() != edt_newpwd2->text()) {
        prompter().showError(getmsgstr(QStringLiteral("msg_pwderror")));
        return false;
    }

    QStringList timeTexts;
    for (const QTime &t : times)
        timeTexts << t.toString(QStringLiteral("HH:mm"));
    ini.writeString(guiSection(), QString::fromLatin1(MainGuiCfg::kRestartTimes), timeTexts.join(QLatin1Char(';')));
    ini.writeBool(guiSection(), QString::fromLatin1(MainGuiCfg::kStartMin), cb_startmin->isChecked());
    ini.writeBool(kSerCfg, QStringLiteral("enpwd"), cb_enpwd->isChecked());
    ini.writeInteger(kSerCfg, QStringLiteral("pwdmode"), cbb_pwdmode->currentData().toInt());
    if (!edt_newpwd->text().isEmpty())
        ini.writeString(kSerCfg, QStringLiteral("pwd"), hashPassword(edt_newpwd->text()));

    const QString appSection = QString::fromLatin1(MainGuiCfg::kBindAppSection);
    ini.eraseSection(appSection);
    const QStringList apps = bindApps();
    QString error;
    for (qsizetype i = 0; i < apps.size(); ++i) {
        // A program whose name the settings file cannot hold is named, not dropped.
        if (!ini.writeString(appSection, QString::fromLatin1(SettingsCfg::kBindAppKeyPrefix) + QString::number(i),
                             apps.at(i), &error)) {
            prompter().showError(error);
            return false;
        }
    }

    const auto choice = TStartWithSys(cbb_startwithsys->currentData().toInt());
    const bool entryOk = applyStartWithSys(choice);
    // The stored choice always says what is installed.
    if (entryOk)
        ini.writeInteger(guiSection(), QString::fromLatin1(SettingsCfg::kStartWithSys), int(choice));

    if (!ini.save(&error)) {
        prompter().showError(error);
        return false;
    }
    edt_newpwd->clear();
    edt_newpwd2->clear();
    return entryOk;
}

void Tsettingsw::accept()
{
    if (applySettings())
        QDialog::accept();
}
