#include "operatorlock.h"

#include <QLoggingCategory>

#include "core/helpers/inifile.h"
#include "core/helpers/prompter.h"
#include "core/helpers/strhelpers.h"

Q_LOGGING_CATEGORY(lcOperatorLock, "brimlo.operatorlock")

namespace {
const QString kSerCfg = QStringLiteral("SerCfg");
}

OperatorLockSettings readOperatorLockSettings(IniFile &ini)
{
    OperatorLockSettings s;
    s.enpwd = ini.readBoolWB(kSerCfg, QStringLiteral("enpwd"), false);
    s.pwdmode = ini.readIntWB(kSerCfg, QStringLiteral("pwdmode"), 0);
    // The default is only hashed when it is actually needed: hashing is deliberately slow.
    if (ini.valueExists(kSerCfg, QStringLiteral("pwd"))) {
        s.pwd = ini.readString(kSerCfg, QStringLiteral("pwd"));
    } else {
        s.pwd = hashPassword(defaultOperatorPassword(ini));
        ini.writeString(kSerCfg, QStringLiteral("pwd"), s.pwd);
        QString error;
        if (!ini.save(&error))
            qCWarning(lcOperatorLock) << "could not store the operator password:" << error;
    }
    return s;
}

bool askOperatorPassword(IniFile &ini, Prompter &prompter, const QString &stored)
{
    bool ok = false;
    const QString typed = prompter.askPassword(QString::fromUtf8(kInputPwdCaption),
                                               QString::fromUtf8(kInputPwdPrompt), &ok);
    if (!ok)
        return false;
    const PasswordCheck check = checkPassword(stored, typed, scramblerKey(ini));
    if (!check.matched)
        return false;
    if (check.restoreHashed) {
        ini.writeString(kSerCfg, QStringLiteral("pwd"), hashPassword(typed));
        QString error;
        if (!ini.save(&error))
            qCWarning(lcOperatorLock) << "could not re-store the operator password:" << error;
    }
    return true;
}

bool CheckOperatorPwdByMode(IniFile &ini, Prompter &prompter, int mode)
{
    const OperatorLockSettings s = readOperatorLockSettings(ini);
    if (!s.enpwd)
        return true;
    if (mode == opm_startup)
        return true; // the lock guards leaving the program, not starting it
    if (mode == opm_exit && s.pwdmode == 0)
        return askOperatorPassword(ini, prompter, s.pwd);
    return true;
}

bool CheckOperatorPwd(IniFile &ini, Prompter &prompter)
{
    const OperatorLockSettings s = readOperatorLockSettings(ini);
    if (!s.enpwd)
        return true;
    return askOperatorPassword(ini, prompter, s.pwd);
}
