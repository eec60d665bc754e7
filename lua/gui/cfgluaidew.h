#pragma once

#include <QDialog>

#include "core/db/dbservicetypes.h"
#include "lua/varnoldef.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QWidget;
class NameValueList;
class Prompter;

// The settings dialog of a Lua IDE module ("配置Lua参数"): its name and the two module
// passwords. Main thread.
class Tcfgluaidew final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Tcfgluaidew)

public:
    enum TManModuleMode { mmm_new, mmm_edit };

    explicit Tcfgluaidew(Prompter *prompter = nullptr, QWidget *parent = nullptr);

    void initself();
    void SetWorkMode(TVARNOLWorkMode mode, TManModuleMode manmode);
    // Shows the settings of Modcfg; false (nothing shown) when they do not read as a
    // controller's work record. Missing keys are written back into Modcfg with their defaults.
    bool SetGUICfg(NameValueList &Modcfg, const TDeviceDef *ADeviceDef);
    void GetGUICfg(NameValueList &odata) const;
    // The list the dialog would hand back; OK is refused (with its text) when that list would
    // not read, so settings that cannot be used never leave the dialog.
    void setBaseCfg(const NameValueList &cfg);

    TVARNOLWorkMode workMode() const { return m_mode; }
    TManModuleMode manModuleMode() const { return m_manmode; }

    QTabWidget *pgc1 = nullptr;
    QWidget *ts1 = nullptr;
    QWidget *ts4 = nullptr;
    QWidget *ts31 = nullptr;
    QComboBox *cbb_memolist = nullptr;
    QLineEdit *lbledt_setupmodpwd = nullptr;
    QLineEdit *lbledt_exectrlpwd = nullptr;
    QPushButton *btn1 = nullptr;
    QPushButton *btn2 = nullptr;

private:
    void initGUIByworkMode();
    void swnetworkmode();
    void CpyTSToGui(NameValueList &list);
    void CpyGuiToTs(NameValueList &list) const;
    void onOk();

    Prompter *m_prompter;
    TVARNOLWorkMode m_mode = iwm_none;
    TManModuleMode m_manmode = mmm_new;
    TVARNOL_WorkInfo m_info;
    QStringList m_baseLines;
};
