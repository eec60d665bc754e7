#pragma once

#include <atomic>
#include <thread>

#include <QDialog>
#include <QSqlDatabase>
#include <QStringList>

#include "sqlgw/trtodbdef.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

// The settings dialog of a database gateway module: listening address and port, link cipher
// and key, device time-out and the external SQL server with a connection test, and the masters
// the module authorises.
class Tcfgtrtdbw final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Tcfgtrtdbw)

public:
    explicit Tcfgtrtdbw(QWidget *parent = nullptr);
    ~Tcfgtrtdbw() override;

    // The console database the window reads and writes the module's master list in.
    void SetCfgmirroweDBConnect(const QSqlDatabase &db);
    // The key shown for an empty or bad key text (the module's default key).
    void setDefaultKey(const QString &hex) { m_defaultKey = hex; }
    // Reads the lines into the dialog's record and shows it.
    void SetGUICfg(const QStringList &lines);
    // A fresh record with the record's Mainid and Parentid and the controls' values, written
    // into lines. False, with the key's text shown and nothing written, when the key is not 16
    // hex digits.
    bool GetGUICfg(QStringList &lines);
    // OK only closes the dialog when GetGUICfg would write.
    void accept() override;

    // Starts the connection test in a worker; its answer is shown, and told by connectionTested.
    void testConnection();
    bool testRunning() const { return m_test.joinable() && !m_testDone; }
    // The master rows of the module (WNQ_AUTHLST), read again.
    void loadMasters();
    bool addMaster(const QString &uid, const QString &memo);
    bool deleteMaster(int row);

    TTrtdb_Info GTrtdb_Info;
    int GManModuleMode = 0;

    QComboBox *ServerListIP = nullptr;
    QSpinBox *ServerListPort = nullptr;
    QComboBox *commprot = nullptr;
    QComboBox *加密方式 = nullptr;
    QLineEdit *mirrowmemo = nullptr;
    QComboBox *ComboBox3 = nullptr;
    QSpinBox *semasterrtuport = nullptr;
    QComboBox *SQL数据库类型 = nullptr;
    QLineEdit *数据库服务器IP = nullptr;
    QSpinBox *sqlserverport = nullptr;
    QLineEdit *数据库用户名 = nullptr;
    QLineEdit *数据库口令 = nullptr;
    QLineEdit *数据库名称 = nullptr;
    QComboBox *co数据隔离级别 = nullptr;
    QSpinBox *重置数据库连接阀值 = nullptr;
    QSpinBox *TCPIP通讯超时 = nullptr;
    QLineEdit *ed_sershark = nullptr;
    QSpinBox *se_sesharktmo = nullptr;
    QPushButton *testButton = nullptr;
    QTableWidget *masters = nullptr;
    QLineEdit *masterUid = nullptr;
    QPushButton *addMasterButton = nullptr;
    QPushButton *delMasterButton = nullptr;
    QPushButton *okButton = nullptr;
    QPushButton *cancelButton = nullptr;

signals:
    void connectionTested(bool ok, const QString &text);

private:
    void sqlTypeChosen();
    void testFinished(bool ok, const QString &text);
    void joinTest();

    QSqlDatabase m_db;
    QString m_defaultKey = QString::fromLatin1(kDefaultLinkKey);
    std::thread m_test;
    std::atomic_bool m_testDone{true};
};

// The local IPv4 addresses of this machine, in interface order.
QStringList localIPv4Addresses();
