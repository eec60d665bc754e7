#pragma once

#include <memory>

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QSqlRecord>
#include <QString>

#include "core/helpers/namevaluelist.h"
#include "lua/luaprot_global.h"
#include "lua/varnoldef.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QTimer;
class QWidget;
class RsOperatorJobs;
class TBaseModulesObjClass;
class TRStelnet窗口;
class TRserviceserver;
class T远程控制台W;
class TluaDataPoll;
class Tlua编程界面;

// The texts of the window's server state field; the module's row says a stopped server so too.
inline constexpr char kRsServerRunning[] = "运行";
inline constexpr char kRsServerStopped[] = "停止";

// Data of the window's act 5011 (size 16): the module and its settings list.
struct TRsCfgPair
{
    TBaseModulesObjClass *Module = nullptr;
    NameValueList *Settings = nullptr;
};

// Edits one device's name, position and parameters; the device's row changes only after the
// device accepted the setparam command. The command runs off the window's thread; while it
// runs, "确定修改" is disabled.
class T修改设备信息W final : public QDialog
{
    Q_DISABLE_COPY_MOVE(T修改设备信息W)

public:
    T修改设备信息W(TRserviceserver *server, RsOperatorJobs *jobs, QWidget *parent = nullptr);

    void 更新GUI(const QSqlRecord &row);
    // Starts the setparam command with the edits' values; false when one is running already.
    // Its outcome: "更新成功" and the window closes, or the error ("更新设备信息失败").
    bool rs_setdevparam();
    void bt确定修改Click();

    QLineEdit *LE设备名称 = nullptr;
    QLineEdit *LE设备UID = nullptr;
    QLineEdit *LE设备经度 = nullptr;
    QLineEdit *LE设备纬度 = nullptr;
    QPlainTextEdit *M运行参数 = nullptr;
    QPushButton *bt确定修改 = nullptr;
    QPushButton *BitBtn2 = nullptr;

private:
    TRserviceserver *m_server;
    RsOperatorJobs *m_jobs;
};

// The window of one remote-service module: owns the server, the console and telnet pools and
// windows, edits the server's NET settings and shows the module's devices. Main thread; the
// server is stopped and its session threads joined before the window goes. The operator's
// device exchanges run off this thread (jobs()), and so do the database work of the settings
// and of the start; the device list and the report log are read by the server's database
// threads and updated in place when they arrive.
class T远程服务主窗体 final : public QDialog
{
    Q_DISABLE_COPY_MOVE(T远程服务主窗体)

public:
    explicit T远程服务主窗体(QWidget *parent = nullptr);
    ~T远程服务主窗体() override;

    void initself();
    // 304 database service (8), 308 (8), 5003 work info (359), 5011 {sender, settings} (16).
    // -1 for a wrong size, else 0.
    int ConfigFrmObject(void *sender, int act, void *data, int size);
    // Hands the database's set-up and the read of group NET to the server's database threads;
    // returns at once.
    void 用配置参数初始化(NameValueList *list);
    // The fields show list's values (defaults written back) at once; the stored group NET
    // follows from a database thread into the settings, the module's list and every field the
    // operator has not changed since. Start and apply wait for it.
    void rs_loadnetcfg(NameValueList &list);
    // mode 0: apply the run parameters; mode 1: (re)start the server. Returns at once: the save
    // runs on a database thread, and its outcome (and the start's) comes back to this window.
    // Throws RsError for a port field that holds no port, DbError without a database.
    void 保存服务器参数至rservice数据库(int mode);
    // Stops the listener at once: its ports are free and its connections closed; the sessions
    // still ending are joined off this thread (TRserviceserver::停止服务器).
    void 停止服务器();
    // Starts the server when its settings say autostart; false when its ports could not be
    // bound. Before the stored settings are in, the start is decided when they come (its
    // failure then shows in the run messages and the module's row).
    bool 自动启动服务器();
    // Asks for the device list and the report log; the grids follow when the rows arrive.
    void 更新设备列表();
    // Double-click on a cell of either grid: the field's name, then its value.
    void 设备列表EditButtonClick(QTableWidget *grid);
    void 新控制台消息(int slot);
    void 新RStelnet消息(int slot);
    void 检查远程编程窗体();
    // The IDE's upload in srv mode: the code's name into the device's row, then the job for its session.
    void 执行srv模式编程(const T网络编程结构 &job, Tlua编程界面 *ide);

    void Button2Click();
    void Button3Click();
    void bt保存服务器参数Click();
    void bt打开远程控制台Click();
    void Button6Click();
    void Button4Click();
    void bt远程编程Click();

    TRserviceserver *server() const { return G高级运维服务器.get(); }
    RsOperatorJobs *jobs() const { return m_jobs; }
    // The selected row of the device list (empty record when none).
    QSqlRecord selectedDevice() const;
    const QList<QSqlRecord> &devices() const { return m_rows; }
    const QList<QSqlRecord> &deviceLog() const { return m_logRows; }
    // Counts the refreshes that reached the grids; listPending() while one is on its way.
    int listGeneration() const { return m_listGeneration; }
    bool listPending() const { return m_listReading || m_listAgain; }

    QTabWidget *全局服务功能 = nullptr;
    QWidget *tab设备列表 = nullptr;
    QPlainTextEdit *M运行消息 = nullptr;
    QLineEdit *LE监听IP = nullptr, *LE监听端口 = nullptr, *LE控制台信息监听端口 = nullptr,
              *LE远程telnet监听端口 = nullptr, *LE当前状态 = nullptr, *LabeledEdit2 = nullptr,
              *LabeledEdit3 = nullptr, *LabeledEdit6 = nullptr;
    QPushButton *Button2 = nullptr, *Button3 = nullptr;
    QComboBox *cb加密模式 = nullptr;
    QLineEdit *le加密握手超时 = nullptr, *LE加密密钥 = nullptr;
    QComboBox *cb验证方式 = nullptr;
    QLineEdit *LE客户端超时 = nullptr;
    QCheckBox *cb自动启动服务器 = nullptr;
    QLineEdit *LE发送心跳周期 = nullptr, *LE轮询终端信息周期 = nullptr;
    QComboBox *cb终端数据记录方式 = nullptr;
    QPushButton *bt保存服务器参数 = nullptr;
    QComboBox *cb管理分类1 = nullptr, *cb在线状态条件 = nullptr;
    QLineEdit *LE设备名称查询条件 = nullptr, *LE设备UID查询条件 = nullptr, *LE程序版本查询条件 = nullptr,
              *LE终端上报数据条件 = nullptr, *LE数据更新时间 = nullptr;
    QPushButton *Button4 = nullptr, *Button5 = nullptr, *Button1 = nullptr, *bt打开远程控制台 = nullptr,
                *bt远程编程 = nullptr, *Button6 = nullptr;
    QTableWidget *设备列表 = nullptr;
    QTableWidget *DBGrid2 = nullptr;
    QTimer *Timer1 = nullptr;

    TVARNOL_WorkInfo GVARNOL_WorkInfo;
    NameValueList RS全局配置;
    std::unique_ptr<TRserviceserver> G高级运维服务器;
    int 模块主ID = 0;
    std::unique_ptr<TluaDataPoll> G控制台消息池;
    T远程控制台W *G远程控制台W = nullptr;
    std::unique_ptr<TluaDataPoll> GTelnet消息池;
    TRStelnet窗口 *GRStelnetW = nullptr;
    QPointer<Tlua编程界面> G远程编程窗体;
    TBaseModulesObjClass *GModuleParent = nullptr;
    void *GBindParent = nullptr;
    void *GCashDbserivce = nullptr; // the console's database service (act 304)
    QStringList G编程窗体配置;

protected:
    bool event(QEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void hideEvent(QHideEvent *e) override;

private:
    void buildUi();
    QSqlRecord requireDevice() const;
    void listsArrived(const QList<QSqlRecord> &devices, const QList<QSqlRecord> &devlog, const QString &error);
    // Brings grid to rows, touching only the cells that changed; keyField names the column that
    // identifies a row (empty: rows are matched by their place).
    void updateGrid(QTableWidget *grid, QList<QSqlRecord> &shown, const QList<QSqlRecord> &rows,
                    const QString &keyField);
    void addRunMessage(const QString &text);
    void showListenPorts();
    // The port a field holds, or RsError naming the field and the range.
    static quint16 fieldPort(const QLineEdit *field, const QString &caption);
    void selectMainid(int mainid);
    void actionRunning(const QString &action, bool running);
    void setNetField(int index, const QString &value);
    // The NET fields' values in the order of the group's keys.
    QStringList netFieldValues() const;
    void netSettingsArrived(const NameValueList &rows, const QStringList &shown, const QString &error);
    // The start as one action: group NET saved first when saveFirst is given, then the ports
    // bound (false when that failed at once), then the rows marked offline.
    bool startServer(const NameValueList *saveFirst, bool byOperator);
    bool bindServer(const std::function<void(const QString &)> &report);
    void serverStartEnded(quint64 run, bool byOperator, const QString &error);
    void openIdeOnDevice(const QString &codename, int codeid, int rowkey, const QString &devuid);

    RsOperatorJobs *m_jobs = nullptr;
    QList<QSqlRecord> m_rows;
    QList<QSqlRecord> m_logRows;
    bool m_listReading = false;
    bool m_listAgain = false;
    int m_listGeneration = 0;
    int m_selectAfterList = -1; // row key to select when the next rows arrive
    NameValueList *m_moduleList = nullptr;
    quint64 m_serverRun = 0;    // counts starts and stops: a start's outcome shows only while it is the last
    bool m_netLoading = false;  // group NET is being read
    bool m_autostartWhenLoaded = false;
};
