#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class TRserviceserver;
class TluaDataPoll;

// The remote console of one device: shows the device's Lua debug messages. Showing it asks the
// device to connect back to the console port; closing it stops the messages and that connection.
// The server's console relay only hands this window the texts of the device it shows.
class T远程控制台W final : public QDialog
{
    Q_DISABLE_COPY_MOVE(T远程控制台W)

public:
    explicit T远程控制台W(QWidget *parent = nullptr);

    void 绑定设备(const QString &devuid, const QString &name, int port);
    void 更新消息(const QString &text);
    void 清空调试信息();
    void setServer(TRserviceserver *server) { G远程服务 = server; }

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
    bool m_started = false;
};

// The remote telnet terminal of one device, relayed through the server's telnet port. Keys go
// to the pool's shared string; the memo shows only what the device echoes.
class TRStelnet窗口 final : public QDialog
{
    Q_DISABLE_COPY_MOVE(TRStelnet窗口)

public:
    explicit TRStelnet窗口(QWidget *parent = nullptr);

    void 绑定设备(const QString &devuid, const QString &name, int port);
    void 更新消息(const QString &text);
    void setServer(TRserviceserver *server, TluaDataPoll *pool)
    {
        G远程服务 = server;
        GTelnet消息池 = pool;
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
    bool m_afterCr = false;
};
