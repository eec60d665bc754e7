#pragma once

#include <functional>

#include <QDialog>

#include "core/helpers/systemdservice.h"

class IniFile;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;

// How the console starts with the system (GUICfg/startwithsys).
enum TStartWithSys : int {
    sws_none = 0,      // neither entry
    sws_guard = 1,     // the guard as a user service, with the console's file name as argument
    sws_autostart = 2, // an XDG autostart entry that starts the console itself
};

namespace SettingsCfg {
inline constexpr char kStartWithSys[] = "startwithsys";
inline constexpr char kBindAppKeyPrefix[] = "app"; // app0 … appN in section BindApp
} // namespace SettingsCfg

struct TsettingswServices {
    IniFile *ini = nullptr;
    SystemdService::Paths servicePaths = SystemdService::userPaths();
    // Empty: the guard "ombrith" beside the program / the running program itself.
    QString guardProgram;
    QString consoleProgram;
    // Picks a program to bind; empty: the open-file dialog SelectExeFile.
    std::function<bool(QWidget *parent, QString &file)> selectExe;
};

// The settings window: restart times and minimised start of the main window, the operator
// lock, the bound applications, and whether the console starts with the system. OK writes
// brimlo.ini and installs or removes the start-with-the-system entry; it never starts the
// guard. Failures are told through the prompter and keep the window open.
class Tsettingsw final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Tsettingsw)

public:
    explicit Tsettingsw(TsettingswServices services, QWidget *parent = nullptr);

    // Fills the controls from brimlo.ini.
    void loadSettings();
    // Writes the controls to brimlo.ini and brings the start-with-the-system entry in line with
    // the choice; false (and nothing of the choice stored) when the entry could not be changed.
    bool applySettings();
    // Adds a program chosen with the file dialog to the bound applications.
    bool addBindApp();
    void removeBindApp();
    QStringList bindApps() const;
    // OK: closes only when applySettings succeeded.
    void accept() override;

    QString guardProgram() const;
    QString consoleProgram() const;

    QLineEdit *edt_resttimes = nullptr;
    QCheckBox *cb_startmin = nullptr;
    QCheckBox *cb_enpwd = nullptr;
    QComboBox *cbb_pwdmode = nullptr;
    QLineEdit *edt_newpwd = nullptr;
    QLineEdit *edt_newpwd2 = nullptr;
    QListWidget *lst_bindapp = nullptr;
    QPushButton *btn_addapp = nullptr;
    QPushButton *btn_delapp = nullptr;
    QComboBox *cbb_startwithsys = nullptr;

private:
    bool applyStartWithSys(TStartWithSys choice);
    void appendBindAppItem(const QString &file);

    TsettingswServices m_services;
};
