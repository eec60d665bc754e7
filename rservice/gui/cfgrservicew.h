#pragma once

#include <QDialog>

class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QWidget;
class NameValueList;

// The settings dialog of a remote-service module: its name, the two module passwords, the
// database and the project. Main thread.
class T配置远程服务参数 final : public QDialog
{
    Q_DISABLE_COPY_MOVE(T配置远程服务参数)

public:
    enum TManModuleMode { mmm_new, mmm_edit };

    explicit T配置远程服务参数(QWidget *parent = nullptr);

    void initself();
    void setMode(TManModuleMode mode) { m_mode = mode; }
    TManModuleMode mode() const { return m_mode; }
    // Fills the controls from the module's settings; missing keys get their defaults written back.
    void SetGUICfg(NameValueList &list);
    void GetGUICfg(NameValueList &list) const;

    QTabWidget *pgc1 = nullptr;
    QWidget *ts1 = nullptr;
    QWidget *ts31 = nullptr;
    QWidget *ts4 = nullptr;
    QComboBox *cbb_memolist = nullptr;
    QLineEdit *lbledt_setupmodpwd = nullptr;
    QLineEdit *lbledt_exectrlpwd = nullptr;
    QComboBox *cb选择主数据库 = nullptr;
    QGroupBox *gbMySql = nullptr;
    QLineEdit *LEmysqlserver = nullptr, *LEmysqlport = nullptr, *LEmysqldatabase = nullptr, *LEmysqluser = nullptr,
              *LEmysqlpwd = nullptr;
    QLineEdit *LE项目名称 = nullptr;
    QPushButton *btn1 = nullptr;
    QPushButton *btn2 = nullptr;

private:
    TManModuleMode m_mode = mmm_new;
};
