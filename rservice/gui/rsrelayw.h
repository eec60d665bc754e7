#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class RsOperatorJobs;
class TRserviceserver;
class TluaDataPoll;

// The remote console of one device: shows the device's Lua debug messages. Showing it asks the
// device to connect back to the console port; closing it stops the messages and that connection.
// Both exchanges run off the window's thread (action kRsActConsole of the jobs); a start's
// failure comes back as the error message. The server's console relay only hands this window
// the texts of the device it shows.
class T远程控制台W final : public QDialog
{
    Q_DISABLE_COPY_MOVE(T远程控制台W)

public:
    explicit T远程控制台W(QWidget *parent = nullptr);

    void 绑定设备(const QString &devuid, const QString &name, int port);
    void 更新消息(const QString &text);
    void 清空调试信息();
    void setServer(TRserviceserver *server, RsOperatorJobs *jobs)
    {
        G远程服务 = server;
        m_jobs = jobs;
    }
    // The device's messages were started and not stopped since.
    bool started() const { return m_started; }

    QLineEdit *LE设备DEVUID = nullptr;
    QLineEdit *LE设备名称 = nullptr;
    QPushButton *bt暂停显示 = nullptr;
    QPushButton *bt恢复显示 = nullptr;
    QPushButton *bbt退出 = nullptr;
    QPlainTextEdit *M控制台 = nullptr;
    TRserviceserver *G远程服务 = nullptr;
    int G控制台监听端口 = 0;

protected:
    void showEvent(QShowEvent *e) override;
    void hideEvent(QHideEvent *e) override;

private:
    void stopDevice();
    void startDone(const QString &devuid, const QString &error);
    RsOperatorJobs *m_jobs = nullptr;
    bool m_started = false;
};

// The remote telnet terminal of one device, relayed through the server's telnet port. Keys go
// to the pool's shared string; the memo shows only what the device echoes. Showing it starts
// the device's telnet off the window's thread (action kRsActTelnet of the jobs).
class TRStelnet窗口 final : public QDialog
{
    Q_DISABLE_COPY_MOVE(TRStelnet窗口)

public:
    explicit TRStelnet窗口(QWidget *parent = nullptr);

    void 绑定设备(const QString &devuid, const QString &name, int port);
    void 更新消息(const QString &text);
    void setServer(TRserviceserver *server, TluaDataPoll *pool, RsOperatorJobs *jobs)
    {
        G远程服务 = server;
        GTelnet消息池 = pool;
        m_jobs = jobs;
    }
    void actdiscloseExecute();

    QLabel *Label1 = nullptr;
    QPushButton *Button1 = nullptr;
    QLineEdit *LE设备DEVUID = nullptr;
    QPlainTextEdit *Memo1 = nullptr;
    QStatusBar *StatusBar1 = nullptr;
    QString GTelnetData;
    TRserviceserver *G远程服务 = nullptr;
    int GRStelnet监听端口 = 0;
    TluaDataPoll *GTelnet消息池 = nullptr;

protected:
    void showEvent(QShowEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void appendToLastLine(const QString &piece);
    RsOperatorJobs *m_jobs = nullptr;
    bool m_afterCr = false;
};
