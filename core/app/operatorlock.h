#pragma once

#include <QString>

class IniFile;
class Prompter;

// The operator access lock (section SerCfg of brimlo.ini): enpwd switches it on, pwdmode 0
// makes the exit ask as well, pwd holds the password (hashed; the old scrambled form is still
// accepted once and then stored hashed). Main thread only; the password is asked through the
// prompter and never logged.

// Caption and prompt of the password window.
inline constexpr char kInputPwdCaption[] = "输入口令";
inline constexpr char kInputPwdPrompt[] = "输入口令：";

enum TOperatorPwdMode : int { opm_startup = 0, opm_exit = 1 };

// mode 0 at start-up, 1 at exit; true = go on.
bool CheckOperatorPwdByMode(IniFile &ini, Prompter &prompter, int mode);
// The lock of a menu group; pwdmode is not consulted. True = open.
bool CheckOperatorPwd(IniFile &ini, Prompter &prompter);

// Reads enpwd, pwdmode and pwd with their defaults written back (a first run stores all three).
struct OperatorLockSettings {
    bool enpwd = false;
    int pwdmode = 0;
    QString pwd;
};
OperatorLockSettings readOperatorLockSettings(IniFile &ini);

// Asks for the password and compares it with the stored one; an old scrambled value that
// matched is replaced by its hash. False on cancel or mismatch.
bool askOperatorPassword(IniFile &ini, Prompter &prompter, const QString &stored);
